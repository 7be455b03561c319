#include "windows/controls.h"

#include "windows/dropdownlist.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Fills its widget's background before the widget paints itself.
class BackgroundPainter final : public QObject
{
public:
    BackgroundPainter(QWidget *widget, const QColor &color)
        : QObject(widget)
        , m_color(color)
    {
        // The widget is also this object's parent, so the filter is deleted with it.
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The fill covers only the area due for repainting. The painter ends with this block,
        // before the widget opens its own on the same surface.
        if (event->type() == QEvent::Paint) {
            QPainter painter(static_cast<QWidget *>(watched));
            painter.fillRect(static_cast<QPaintEvent *>(event)->rect(), m_color);
        }
        // False passes the event on, so the widget still paints its content over the fill; true
        // would swallow it.
        return false;
    }

private:
    QColor m_color;
};

} // namespace

QFont SongtiFont(qreal pointSize, bool bold)
{
    QFont font;
    font.setFamilies({ u"宋体"_s, u"SimSun"_s, u"NSimSun"_s, u"WenQuanYi Zen Hei"_s,
        u"Noto Sans CJK SC"_s, u"Noto Serif CJK SC"_s });
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Labels draw with WindowText, text boxes with Text and buttons with ButtonText, so setting
    // all three suits any of them.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void SetBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Button, color);
    widget->setPalette(palette);
    // A child widget does not fill itself with its Window colour unless this is set.
    widget->setAutoFillBackground(true);
}

void SetOwnBackground(QWidget *widget, const QColor &color)
{
    // Meant for one call per widget: Qt runs the newest filter first, so an earlier colour would
    // cover a later one.
    new BackgroundPainter(widget, color);
}

void SetFieldBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Button, color);
    widget->setPalette(palette);
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAttribute(Qt::WA_TranslucentBackground); // transparent labels
    SetTextColor(label, color);
    return label;
}

QLineEdit *MakeTextBox(QWidget *parent, const char *name, const QColor &color)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    SetTextColor(box, color);
    return box;
}

DropDownList *MakeDropDownList(
    QWidget *parent, const char *name, const QColor &color, const QString &listName)
{
    auto *list = new DropDownList(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false); // pick an entry, never type one
    SetTextColor(list, color);
    list->setListName(listName);
    return list;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}
