#pragma once

#include "search/frsearchstate.h"
#include "windows/windowparts.h"

#include <QString>
#include <QWidget>

#include <functional>

class ConnectivityMonitor;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class AdvancedSearch;
class SearchPanel;
class ShopChain;
struct NavigationRequest;

// The advanced search window: filters over the Open Platform's affiliate goods search,
// the result page, and seller and goods links that open in the system browser. It keeps
// the last accepted query; paging and sorting run that query again.
//
// Closing it only hides it (or the workspace child window that holds it) and emits
// closed(), so that it comes back as the user left it. It never stands in the way of the
// program's end: the frame ends the program without asking its children.
class FrSearch : public QWidget
{
    Q_OBJECT

public:
    explicit FrSearch(const WindowParts &parts, QWidget *parent = nullptr);

    // The window's load: start page, filter lists, connectivity monitor. Runs once; later
    // calls do nothing.
    void Load();
    bool isLoaded() const { return m_loaded; }

    // Shows the window (and the workspace child window holding it), loading it first on
    // the first opening.
    void Open();

    const FrSearchState &state() const { return m_state; }
    ConnectivityMonitor *monitor() const { return Timer1; }

    // Handlers that tests call as the controls do; the paging buttons' also when a button
    // is disabled. The paging, sorting and Enter handlers are the search panel's.
    void Cmd_Search_Click();
    // The search button's command: every filter as it stands now.
    std::function<void()> SearchCommand();
    void Cmd_UpPage_Click();
    void Cmd_DownPage_Click();
    void SearchAndShow();

signals:
    // The user closed the window; it is hidden now. The frame enables and maximises the
    // main window again.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The filters as the controls showed them when the search was asked for.
    struct Filters
    {
        QString keyword;
        QString category;
        QString startPrice;
        QString endPrice;
        int startCreditIndex = -1;
        int endCreditIndex = -1;
        QString startCredit;
        QString endCredit;
        QString sortCode;
        bool guarantee = false;
        bool autoSend = false;
        QString area;
    };

    void Search(const Filters &filters);
    void CreateControls();
    void AddCloseKeys();
    void FillFilterLists();
    QLineEdit *MakePriceBox(const char *name, const QColor &color);
    bool PriceBoxTakes(const QKeyEvent &key) const;
    bool WebBrowser2_BeforeNavigate2(const NavigationRequest &request);
    void OpenShop(const QString &nick);
    QWidget *container();

    QRect twips(int left, int top, int width, int height) const;

    WindowParts m_parts;
    FrSearchState m_state;
    // The keyword box, paging and sorting, shared with the main window.
    SearchPanel *m_panel = nullptr;
    AdvancedSearch *m_search = nullptr;
    ShopChain *m_shopChain = nullptr;
    bool m_loaded = false;

    QFrame *Picture1 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *TB_Search = nullptr;
    QComboBox *CB_Sub = nullptr;
    QLabel *Label10 = nullptr;
    QLineEdit *TB_StartPrice = nullptr;
    QLabel *Label11 = nullptr;
    QLineEdit *TB_EndPrice = nullptr;
    QLabel *Label12 = nullptr;
    QComboBox *CB_StartCredit = nullptr;
    QLabel *Label13 = nullptr;
    QComboBox *CB_EndCredit = nullptr;
    QLabel *Label14 = nullptr;
    QComboBox *CB_area = nullptr;
    QCheckBox *CK_AotoSend = nullptr;
    QCheckBox *CK_is_guarantee = nullptr;
    QWidget *WebBrowser2 = nullptr;
    ConnectivityMonitor *Timer1 = nullptr;
};

// Puts the window into the frame's workspace as its designed child window: fixed size,
// caption and close box only, at its place in the workspace, or moved up and left as
// far as it takes to fit the workspace (never past its corner). The child window stays
// when closed; the frame opens it with FrSearch::Open(). Sets the workspace's
// DontMaximizeSubWindowOnActivation, so that activating this window leaves the main
// window maximised and this one at its own size.
QMdiSubWindow *AddToWorkspace(QMdiArea *workspace, FrSearch *window);
