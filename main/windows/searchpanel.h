#pragma once

#include "windows/windowparts.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The colours both search windows are drawn in.
namespace PanelColour {
inline const QColor DarkRed(192, 0, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Black(0, 0, 0);
inline const QColor ButtonOrange(255, 192, 128);
inline const QColor PanelCream(255, 243, 230);
} // namespace PanelColour

// The part of a search window's panel that both windows share: the keyword box and its
// Enter key, the search button, the total, the page list with its two buttons and the sort
// list; and how the window starts the system browser. The window places these among its own
// filters and keeps its own search: the panel reads and changes the page and the sort code
// in the window's state and asks the window to search again.
class SearchPanel : public QObject
{
    Q_OBJECT

public:
    // After a page choice leaves no page selected (the page fell out of a shrunken list):
    // the main window keeps 下一页 on while the list has entries, the advanced window turns
    // both buttons off.
    enum class UnlistedPage { NextPageOn, BothOff };
    // The advanced window reloads the emptied document before it writes a result page.
    enum class ReloadBeforeWrite { No, Yes };

    // What the panel works on in its window. Both texts belong to the window's state.
    struct Binding
    {
        QString *pageNo = nullptr;
        QString *sortCode = nullptr;
        std::function<void()> search; // the window's search over the query in force
        // The window's 搜 button: the search as its controls stand now, to run now or after
        // a flow that waits.
        std::function<std::function<void()>()> submit;
        UnlistedPage unlistedPage = UnlistedPage::BothOff;
        ReloadBeforeWrite reloadBeforeWrite = ReloadBeforeWrite::No;
    };

    // Where the row of total, paging and sort controls sits in the panel frame, in pixels.
    struct PagingRow
    {
        QRect total;
        QRect upPage;
        QRect downPage;
        QRect pageLabel;
        QRect pageList;
        QRect pagesLabel;
        QRect sortLabel;
        QRect sortList;
    };

    // Makes the panel's frame ("Picture1") in the window, at place.
    SearchPanel(QWidget *window, const QRect &place, const WindowParts &parts, Binding binding);
    QFrame *frame() const { return m_frame; }

    // The controls, made in the window's tab order: the keyword box and the search button
    // among the window's own filters, the paging row after them.
    QLineEdit *AddKeywordBox(const QRect &place);
    QPushButton *AddSearchButton(const QRect &place);
    void AddPagingRow(const QString &caption, const PagingRow &places);
    // Takes the browser's widget into the window under its design name.
    QWidget *AdoptBrowserWidget(const char *name, const QRect &place);

    // The lists as a load leaves them; selecting runs the page or sort handling.
    void FillPageList(const QStringList &entries, const QString &selected);
    void FillSortList(const QStringList &entries, const QString &selected);
    void SelectSort(const QString &text);
    // The code of the sort entry shown.
    QString SortCodeShown() const;

    // The end of a search: the page text written into the browser, the total and the page list
    // for it (at most cap entries), and the focus on the page.
    void ShowResults(const QString &pageText, const QString &total, int cap);
    void EnablePageButtons(bool up, bool down);
    void EnableNextPage(bool on);

    // Hands the focus to the result page while the window is shown.
    void FocusBrowser();
    // Starts the system browser; says so when it is missing.
    void StartBrowser(const QString &address);

    // The handlers of the shared controls, run at once. A person's input reaches them as
    // commands (CommandQueue), resolved when it is made.
    void TB_Search_KeyDown(int keyCode);
    void CB_Sort_Click();
    void CB_page_Click();
    void Cmd_UpPage_Click();
    void Cmd_DownPage_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The caption of the total, and the page list for it, at most cap entries, with the
    // page in force selected.
    void ShowTotal(const QString &total, int cap);
    void SelectEntry(QComboBox *list, const QString &text);
    // The entry a person chose, chosen again in the command's turn; nothing when the list
    // no longer holds it.
    void SubmitChoice(QComboBox *list, int index);
    // The page a paging button asks for, as the list shows now; empty for none.
    QString PageAskedFor(int step) const;
    void UpdatePagingButtons();

    QWidget *m_window;
    QFrame *m_frame;
    WindowParts m_parts;
    Binding m_binding;

    QLineEdit *TB_Search = nullptr;
    QLabel *LB_Total2 = nullptr;
    QPushButton *Cmd_UpPage = nullptr;
    QPushButton *Cmd_DownPage = nullptr;
    QComboBox *CB_page = nullptr;
    QComboBox *CB_Sort = nullptr;
};
