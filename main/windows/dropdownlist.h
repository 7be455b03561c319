#pragma once

#include <QComboBox>

// A drop-down list of list entries: a label, a run of blanks and a request code in square
// brackets. The list holds every entry whole (its text is what the windows read the code
// from); what a person sees and hears of an entry is its label alone: in the closed list,
// in the opened one, which is as wide as its longest label, and in what a screen reader is
// told. The list itself is named for a screen reader by the label beside it (its
// accessible name), its current entry's label being its value.
//
// On a closed list the arrow, Page, Home and End keys and typing open the list instead of
// choosing the next entry at once, since every choice of a page or a sort order searches:
// in the opened list they move, Enter chooses once and Escape keeps the choice as it was.
// A choice by mouse and a selection made from code run as in any drop-down list.
class DropDownList : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDownList(QWidget *parent = nullptr);

    // What a person is shown of an entry: the text before a "[" that a "]" follows, blanks
    // at both ends dropped. "价格从高到低    [7]" gives "价格从高到低", "  " the empty text.
    static QString EntryLabel(const QString &entry);
    QString currentLabel() const { return EntryLabel(currentText()); }

    // The accessible name, for the list and for its opened entries.
    void setListName(const QString &name);

    void showPopup() override;
    void hidePopup() override;
    // Whether the opened list closed in the event being handled now (the key that closed it
    // is its own, not its window's).
    bool closedJustNow() const { return m_closedJustNow; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void labelRows(int first, int last);

    bool m_closedJustNow = false;
};
