#include "windows/dropdownlist.h"

#include "requests/module1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The opened list draws each entry as its label.
class LabelDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = DropDownList::EntryLabel(option->text);
    }
};

// What a screen reader is told of the list. Qt's own combo box gives its current text,
// code and blanks included, as its name on Linux and lets that stand for the label beside
// it; here the name is the label beside it, and the current entry's label is the value and
// the text shown, which is where a screen reader looks for a closed list's choice.
class DropDownListAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit DropDownListAccessible(DropDownList *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    { }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return list()->accessibleName().isEmpty() ? list()->currentLabel()
                                                      : list()->accessibleName();
        case QAccessible::Value:
            return list()->currentLabel();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    // The opened list, as in Qt's own.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString &actionName) override
    {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The label shown, read only.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        const QString label = list()->currentLabel();
        const int start = qBound(0, startOffset, int(label.size()));
        const int end
            = endOffset < 0 ? int(label.size()) : qBound(start, endOffset, int(label.size()));
        return label.mid(start, end - start);
    }
    int characterCount() const override { return int(list()->currentLabel().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    DropDownList *list() const { return static_cast<DropDownList *>(widget()); }
};

QAccessibleInterface *DropDownListInterface(const QString &className, QObject *object)
{
    // The class name alone: Qt also asks about objects half torn down.
    if (className == u"DropDownList"_s && object)
        return new DropDownListAccessible(static_cast<DropDownList *>(object));
    return nullptr;
}

// Keys that on a closed list would choose another entry at once.
bool ChoosesAtOnce(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        break;
    }
    // Typing looks an entry up by its first characters, and takes it.
    const bool command
        = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !command && !key.text().isEmpty() && key.text().front().isPrint()
        && key.key() != Qt::Key_Space;
}

} // namespace

DropDownList::DropDownList(QWidget *parent)
    : QComboBox(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(DropDownListInterface);
        return true;
    }();
    Q_UNUSED(installed);

    setItemDelegate(new LabelDelegate(this));
    // A screen reader names an opened entry by its label.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { labelRows(first, last); });
    connect(model(), &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            labelRows(topLeft.row(), bottomRight.row());
        });
}

QString DropDownList::EntryLabel(const QString &entry)
{
    const qsizetype open = entry.indexOf(u'[');
    if (open >= 0 && entry.indexOf(u']', open + 1) > open)
        return TrimBlanks(entry.left(open));
    return TrimBlanks(entry);
}

void DropDownList::labelRows(int first, int last)
{
    for (int row = first; row <= last && row < count(); ++row) {
        const QString label = EntryLabel(itemText(row));
        if (itemData(row, Qt::AccessibleTextRole).toString() != label)
            setItemData(row, label, Qt::AccessibleTextRole);
    }
}

void DropDownList::setListName(const QString &name)
{
    setAccessibleName(name);
    view()->setAccessibleName(name);
}

void DropDownList::showPopup()
{
    QComboBox::showPopup();
    // Qt widens the opened list to the whole entries, blanks and codes; the labels are all
    // it shows.
    QWidget *popup = view()->window();
    if (popup == window() || !popup->isVisible())
        return;
    const int frame = popup->width() - view()->viewport()->width();
    const int wanted = qMax(width(), view()->sizeHintForColumn(0) + frame);
    QRect place = popup->geometry();
    place.setWidth(wanted);
    if (const QScreen *shown = popup->screen()) {
        const QRect room = shown->availableGeometry();
        if (place.right() > room.right())
            place.moveRight(room.right());
    }
    popup->setGeometry(place);
}

void DropDownList::hidePopup()
{
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen && !m_closedJustNow) {
        m_closedJustNow = true;
        QTimer::singleShot(0, this, [this] { m_closedJustNow = false; });
    }
}

void DropDownList::keyPressEvent(QKeyEvent *event)
{
    if (!isEditable() && ChoosesAtOnce(*event)) {
        showPopup();
        // A typed character looks its entry up in the opened list.
        if (!event->text().isEmpty() && event->text().front().isPrint() && view()->isVisible())
            view()->keyboardSearch(event->text());
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DropDownList::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QString label = EntryLabel(option.currentText);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The label may take the room up to the arrow itself: the design's narrow lists
    // ("所有地区", "五黄冠") hold their labels only so in a wide font.
    const QRect field
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QRect arrow
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    QRect room = field.adjusted(1, 0, 0, 0);
    room.setRight(qMax(field.right(), arrow.center().x() - 6));
    style()->drawItemText(
        &painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), label);
}
