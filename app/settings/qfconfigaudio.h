// The settings page "Аудио": the channel swap and the volume, and below them
// the machine's options of the Audio page (platform_options.h; no machine
// of this system has one). Stored as "swap-chennels" and "volume" (0-100) of
// the node "Audio" when the dialog closes; the main window applies them.
// A stored volume outside 0-100 is brought into range.
#pragma once

#include <QString>
#include <QWidget>

#include "platform_options.h"

class AXObject;
class QCheckBox;
class QGridLayout;
class QSlider;

class qfConfigAudio : public QWidget
{
    Q_OBJECT
public:
    explicit qfConfigAudio(QWidget *parent = nullptr);
    ~qfConfigAudio() override;

    void setPlatformOptions(const ATArray<OptionInfo> &list);
    void affect(int mask, int value);
    void loadConfig(AXObject *settings, const QString &platformPath);
    void saveConfig(AXObject *settings, const QString &platformPath);

    QGridLayout *grid;
    PlatformOptionWidgets optionWidgets;
    QCheckBox *swapCheck;
    QSlider *volumeSlider;

signals:
    void signalAffect(int mask, int value);

public slots:
    void slotCheckBoxChanged(bool checked);
    void slotComboIndexChanged(int position);
};
