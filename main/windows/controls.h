#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class DropDownList;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small builders for the designed controls of the search windows: each gets its
// design name as objectName, so tests and style sheets find it.

// "宋体" where the system has it, else an installed CJK font with the same glyphs.
QFont SongtiFont(qreal pointSize, bool bold = false);

void SetTextColor(QWidget *widget, const QColor &color);
void SetBackground(QWidget *widget, const QColor &color);

// Paints the background of a window or panel itself and leaves its palette alone: a palette
// colour would pass down to every child that does not set its own.
void SetOwnBackground(QWidget *widget, const QColor &color);

// The background of a box or list: its field (Base) and the face of a closed list (Button).
void SetFieldBackground(QWidget *widget, const QColor &color);

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, const QColor &color);
QLineEdit *MakeTextBox(QWidget *parent, const char *name, const QColor &color);
// listName: what a screen reader calls the list, the label beside it.
DropDownList *MakeDropDownList(
    QWidget *parent, const char *name, const QColor &color, const QString &listName);
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text);
