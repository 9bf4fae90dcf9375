// The sound output: one OpenAL source fed by a ring of eight streaming
// buffers of 1048 stereo 16-bit frames.
//
// The module is also the emulator's clock: the shell runs the next video
// frame only once the source has finished a buffer (audioHasFreeBuffer), and
// the view's push waits while every buffer is queued. A machine's frame goes
// in as one 32-bit word (its first channel in the lower half); with the
// rotate flag set (the default) the halves are exchanged before storing, so
// the machine's first channel plays on the right.
//
// Everything runs on the GUI thread, where the OpenAL context is current.
// The queue calls ignore OpenAL's error state; without an open output the
// pushes fill the sample buffer once and then refuse, and the flushes fail,
// so a caller must bound its waits.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

constexpr int kAudioBufferCount = 8;
constexpr int kAudioSamplesPerBuffer = 1048;

// Opens the output device and names the context attributes it needs (null:
// none). The default opens the system's default device; tests install one
// that opens a loopback device.
using AudioDeviceOpener = ALCdevice *(*)(const ALCint **attributes);
// Null restores the default opener.
void audioSetDeviceOpener(AudioDeviceOpener opener);

// (Re)opens the output at a rate: 8 one-frame silent buffers queued and
// playing. False when no device or context can be had.
bool audioOpen(int rate);
// Stops and releases everything; harmless when nothing is open.
void audioClose();
// True while a source exists.
bool audioIsOpen();
// 0: full, the word was not taken; 1: stored; 2: stored and a completed
// buffer was queued.
int audioPushSample(uint32_t word);
// The source has finished at least one buffer (and the count is noted).
bool audioHasFreeBuffer();
// Queues the partly filled buffer; true when there was nothing to queue or it
// was queued, false when no buffer is free.
bool audioFlush();
// Drops the words of the partly filled buffer.
void audioDiscard();
void audioSetVolume(float gain);
// Rotate flag := not swap.
void audioSetChannelSwap(bool swap);
void audioSetRate(int rate);
// Share of the queue not yet played at the last query, 0..99.
int audioBufferUse();
int audioSamplesPerBuffer();
uint32_t *audioBufferData();
// Words waiting in the sample buffer.
int audioSampleCount();
// The OpenAL source, 0 when closed.
ALuint audioSource();
