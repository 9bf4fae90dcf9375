// Shared helpers of the annotation editor tests: acting from inside a modal
// run, closing a window as its frame would, a text dump of a record tree, and
// small pictures.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "axobject.h"

namespace annorig {

// Runs the dialog modally; act runs from inside the run.
inline int runModal(QDialog &dialog, std::function<void()> act)
{
    QTimer::singleShot(0, &dialog, act);
    return dialog.exec();
}

// The visible dialog of type T other than `not`, or null.
template <typename T>
T *visibleDialog(QWidget *skip = nullptr)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        T *d = qobject_cast<T *>(w);
        if (d && d != skip && d->isVisible())
            return d;
    }
    return nullptr;
}

// The next modal dialog of type T that opens gets act; a missing one fails
// the test instead of hanging it.
template <typename T>
void onNextDialog(std::function<void(T *)> act)
{
    QTimer::singleShot(0, [act] {
        T *d = visibleDialog<T>();
        if (!d) {
            ADD_FAILURE() << "no dialog of the expected type is open";
            return;
        }
        act(d);
    });
}

// A close request as the window frame's close button sends it.
inline void frameClose(QWidget *w)
{
    QCloseEvent ev;
    QCoreApplication::sendEvent(w->windowHandle(), &ev);
}

inline void pressEscape(QWidget *dialog)
{
    QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key_Escape);
}

// name{value}[attr=text:type ...](children) in order, for comparisons.
inline std::string dump(const AXObject &n)
{
    std::string s(n.name.constData(), size_t(n.name.length()));
    if (n.childrenByName.count() == 0 && !n.value.isNone()) {
        const AString v = n.value.toString();
        s += "{" + std::string(v.constData(), size_t(v.length())) + "}";
    }
    s += "[";
    for (int32_t i = 0; i < n.attributeOrder.length(); ++i) {
        const AString &k = n.attributeOrder.at(i);
        const AVariant &v = n.attributes.valueAt(n.attributes.indexOf(k));
        const AString t = v.toString();
        s += std::string(k.constData()) + "=" + std::string(t.constData(), size_t(t.length())) +
             ":" + std::to_string(v.type) + " ";
    }
    s += "](";
    for (int32_t i = 0; i < n.children.length(); ++i)
        s += dump(*n.children.at(i)) + " ";
    return s + ")";
}

// The names of the node's children in order.
inline std::string childNames(const AXObject &n)
{
    std::string s;
    for (int32_t i = 0; i < n.children.length(); ++i)
        s += std::string(i ? " " : "") + n.children.at(i)->name.constData();
    return s;
}

inline std::string attrNames(const AXObject &n)
{
    std::string s;
    for (int32_t i = 0; i < n.attributeOrder.length(); ++i)
        s += std::string(i ? " " : "") + n.attributeOrder.at(i).constData();
    return s;
}

inline AXObject *first(AXObject &n, const char *name)
{
    const AXObject::ChildList l = n.childrenNamed(AString(name));
    return l.isEmpty() ? nullptr : l.at(0);
}

inline QString attr(AXObject *n, const char *name)
{
    const int32_t at = n->attributes.indexOf(AString(name));
    return at < 0 ? QString() : n->attributes.valueAt(at).toString().toQString();
}

inline QImage solid(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

inline QByteArray pngBytes(const QImage &img)
{
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return png;
}

inline AString base64Png(const QImage &img)
{
    const QByteArray t = pngBytes(img).toBase64();
    return AString(t.constData(), t.size());
}

// The picture a "banner" value holds (null when none).
inline QImage bannerImage(AXObject *banner)
{
    if (!banner)
        return QImage();
    const AString v = banner->value.toString();
    QImage img;
    img.loadFromData(QByteArray::fromBase64(QByteArray(v.constData(), v.length())));
    return img;
}

// A new record as the library starts one.
inline void newRecord(AXObject &rec, const char *name, bool withVer = true)
{
    rec.clear(false);
    if (withVer)
        rec.setAttribute(AString("ver"), AVariant("2.8.J"));
    rec.addChild(AString("legend"))->setAttribute(AString("name"), AVariant(name));
}

// Records every URL handed to the desktop services for the schemes through
// which a report could leave the machine.
class UrlTrap : public QObject
{
    Q_OBJECT
public:
    UrlTrap()
    {
        for (const char *s : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, "open");
    }
    ~UrlTrap() override
    {
        for (const char *s : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace annorig
