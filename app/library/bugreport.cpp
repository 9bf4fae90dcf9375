/*
 * Builds the modal bug-report dialog: a category list that cannot be edited, filled from a fixed
 * set of translated names, a one-line description and OK/Cancel buttons in a grid. The button
 * slots set the result and close the dialog. The close event accepts without the base dialog's
 * rejection, so exec() returns the result the slot set, and each show starts again from 0.
 */
#include "bugreport.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "atranslation.h"

namespace {

// Every shown text goes through the translation table, so the category read back later is the
// translated one.
QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

} // namespace

bugReport::bugReport(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr8("Рапорт об ошибке"));

    typeBox = new QComboBox(this);
    typeBox->setEditable(false);
    static const char *const kinds[] = {"Звук",        "Графика",        "Хронометраж", "Управление",
                                        "Зависание",   "Игровая логика", "Другое"};
    for (const char *k : kinds)
        typeBox->addItem(tr8(k));
    descriptionEdit = new QLineEdit(this);

    QDialogButtonBox *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    QGridLayout *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr8("Тип"), this), 0, 0);
    grid->addWidget(typeBox, 0, 1);
    grid->addWidget(new QLabel(tr8("Описание"), this), 1, 0);
    grid->addWidget(descriptionEdit, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);

    connect(buttons, &QDialogButtonBox::accepted, this, &bugReport::slotAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &bugReport::slotReject);
    setModal(true);
}

bugReport::~bugReport() = default;

void bugReport::slotAccept()
{
    setResult(descriptionEdit->text().isEmpty() ? 0 : 1);
    close();
}

void bugReport::slotReject()
{
    setResult(0);
    close();
}

void bugReport::closeEvent(QCloseEvent *event)
{
    event->accept();
}

void bugReport::showEvent(QShowEvent *event)
{
    setResult(0);
    QDialog::showEvent(event);
}
