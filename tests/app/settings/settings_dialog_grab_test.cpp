// The settings dialog on its input page and the capture dialog of the 3DO
// pad as rendered, compared with pictures a person checked once.
#include "qfconfiginput.h"
#include "qfconfiginputdialog.h"
#include "qfsettings.h"

#include "axobject.h"
#include "golden.h"

#include <QFontInfo>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// Builds the settings dialog for the 3DO descriptor with two preset input rows, renders it and
// then its capture dialog at fixed sizes, and checks each grabbed picture with golden::matches
// against a stored name and number; the font check comes first because the pictures hold rendered
// text.
TEST(SettingsDialogGrab, InputPageAndCapture3DO)
{
    QWidget probe;
    // The default widget font decides how every caption is drawn, so without DejaVu Sans the
    // pictures could not match and the test skips instead of failing.
    if (!QFontInfo(probe.font()).family().startsWith(QLatin1String("DejaVu Sans")))
        GTEST_SKIP() << "needs the DejaVu fonts (fonts-dejavu-core)";
    AXObject settings("Settings");
    qfSettings dialog(&settings, nullptr);
    const PlatformInfo info = platformInfo3DO();
    dialog.setPlatform("3DO", info.controllerBudget, info.controllers, info.options);
    dialog.inputPage->appendRow("Joy", "vk38,vk40,vk37,vk39,vk65,vk66,vk67,vk88,vk80,vk76,vk82");
    dialog.inputPage->appendRow("Lightgun", "c0b0,c0b1,c0p0,c0p1,vk1,vk2,vk3,vk4,1");
    // Sets the row mark icons from the 3DO budget before the grab, so the picture shows the marks
    // for both rows.
    dialog.inputPage->updateMarks();
    dialog.resize(1000, 460);
    // Applies the style before grab(), so the picture uses the polished look and layout at the
    // size set just above.
    dialog.ensurePolished();
    EXPECT_TRUE(golden::matches(dialog.grab().toImage(), "settings_dialog_input_3do", 0xe429565978766f3cull));

    // The capture dialog is a member of the input page, so it can be configured and grabbed
    // without being opened by a row operation.
    qfConfigInputDialog *capture = dialog.inputPage->captureDialog;
    capture->setController(info.controllers.at(0), "3DO");
    capture->resize(760, 320);
    capture->ensurePolished();
    EXPECT_TRUE(golden::matches(capture->grab().toImage(), "settings_capture_joy_3do", 0x492f78cd17820badull));
}

} // namespace
