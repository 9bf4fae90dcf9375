// The three option pages of the 3DO as rendered, compared with pictures a
// person checked once: every caption present, the disabled controls greyed
// (software renderer: FBO and texture controls and "Low Accuracy" off).
#include "qfconfigaudio.h"
#include "qfconfigother.h"
#include "qfconfigvideo.h"

#include "axobject.h"
#include "golden.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

QImage render(QWidget &page)
{
    page.resize(720, 460);
    page.ensurePolished();
    return page.grab().toImage();
}

TEST(SettingsPageGrab, Pages3DO)
{
    QWidget probe;
    if (!QFontInfo(probe.font()).family().startsWith(QLatin1String("DejaVu Sans")))
        GTEST_SKIP() << "needs the DejaVu fonts (fonts-dejavu-core)";
    AXObject settings("Settings");
    const PlatformInfo info = platformInfo3DO();
    const QString path = QStringLiteral("Global/Platform-3DO");
    qfConfigVideo video;
    qfConfigAudio audio;
    qfConfigOther other;
    video.setShaderList({"crt"});
    video.setPlatformOptions(info.options);
    audio.setPlatformOptions(info.options);
    other.setPlatformOptions(info.options);
    auto all = [&](int mask, int value) {
        video.affect(mask, value);
        audio.affect(mask, value);
        other.affect(mask, value);
    };
    QObject::connect(&video, &qfConfigVideo::signalAffect, all);
    QObject::connect(&other, &qfConfigOther::signalAffect, all);
    video.loadConfig(&settings, path);
    audio.loadConfig(&settings, path);
    other.loadConfig(&settings, path);

    EXPECT_TRUE(golden::matches(render(video), "settings_video_3do", 0x20b47f9a21e0731bull));
    EXPECT_TRUE(golden::matches(render(audio), "settings_audio_3do", 0x05fcad1e617d2a6full));
    EXPECT_TRUE(golden::matches(render(other), "settings_others_3do", 0x0ff4562b06f5d6e9ull));
}

} // namespace
