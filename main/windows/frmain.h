#pragma once

#include "search/frmainstate.h"
#include "windows/windowparts.h"

#include <QHash>
#include <QString>

#include <QWidget>
#include <functional>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class ConnectivityMonitor;
class QTreeWidget;
class QTreeWidgetItem;
class ClickCodeFlow;
class MainSearch;
class SearchPanel;
struct NavigationRequest;

// The main browse window: category tree, quick search, paging and sorting over the
// affiliate goods search, and the result page whose links open through affiliate
// click addresses in the system browser.
class FrMain : public QWidget
{
    Q_OBJECT

public:
    explicit FrMain(const WindowParts &parts, QWidget *parent = nullptr);

    // The window's load: start page, selectors, top of the tree, connectivity timer.
    void Load();

    const FrMainState &state() const { return m_state; }
    ConnectivityMonitor *monitor() const { return Timer1; }

    // Handlers that tests and benchmarks call as the controls do; the paging buttons' also
    // when a button is disabled. The paging, sorting and Enter handlers are the search
    // panel's.
    void Cmd_Search_Click();
    // The search button's command: the keyword and the two selectors as they stand now.
    std::function<void()> SearchCommand();
    void Cmd_UpPage_Click();
    void Cmd_DownPage_Click();
    void Command1_Click();
    void TreeView1_NodeClick(QTreeWidgetItem *node);
    // A person's click on a node, or a key that stands for one: the command of that node,
    // which runs now or after a waiting flow (CommandQueue), wherever the node is by then.
    void ClickNode(QTreeWidgetItem *node);
    void SearchAndShow();

signals:
    // "高级搜索": the frame shows the advanced search window.
    void advancedSearchRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void FillSelectors();
    void FillTopLevel();
    void LoadChildren(QTreeWidgetItem *node);
    bool TreeView1_KeyDown(const QKeyEvent &key);
    QTreeWidgetItem *AddNode(QTreeWidgetItem *parent, const QString &key, const QString &text);
    bool WebBrowser1_BeforeNavigate2(const NavigationRequest &request);
    void OpenClickAddress(const QString &aid, const QString &mode);
    void Search(const QString &keyword, const QString &searchType, const QString &scope);

    qreal dpi() const;
    QRect twips(int left, int top, int width, int height) const;

    WindowParts m_parts;
    FrMainState m_state;
    // The keyword box, paging and sorting, shared with the advanced window.
    SearchPanel *m_panel = nullptr;
    MainSearch *m_search = nullptr;
    ClickCodeFlow *m_clickCode = nullptr;
    QHash<QString, QTreeWidgetItem *> m_nodes;

    QFrame *Picture1 = nullptr;
    QComboBox *CB_Select = nullptr;
    QLineEdit *TB_Search = nullptr;
    QComboBox *CB_Sub = nullptr;
    QPushButton *Command1 = nullptr;
    QLabel *Label6 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QWidget *WebBrowser1 = nullptr;
    ConnectivityMonitor *Timer1 = nullptr;
};
