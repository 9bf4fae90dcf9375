// The settings page "Прочее": the key-frame period of input recordings
// (1-60 s, a slider with a label that follows it) and the switch that turns
// the automatic save at power-off off, then the machine's options of the
// Others page (platform_options.h). Stored as "key-frame" and "no-autosave"
// of the node "Others" when the dialog closes; a stored period outside 1-60
// is brought into range.
#pragma once

#include <QString>
#include <QWidget>

#include "platform_options.h"

class AXObject;
class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;

class qfConfigOther : public QWidget
{
    Q_OBJECT
public:
    explicit qfConfigOther(QWidget *parent = nullptr);
    ~qfConfigOther() override;

    void setPlatformOptions(const ATArray<OptionInfo> &list);
    void affect(int mask, int value);
    void loadConfig(AXObject *settings, const QString &platformPath);
    void saveConfig(AXObject *settings, const QString &platformPath);

    QCheckBox *autosaveCheck;
    QSlider *keyFrameSlider;
    QLabel *keyFrameLabel;
    QGridLayout *grid;
    PlatformOptionWidgets optionWidgets;

signals:
    void signalAffect(int mask, int value);

public slots:
    void slotCheckBoxChanged(bool checked);
    void slotComboIndexChanged(int position);
    void slotSlider(int position);
};
