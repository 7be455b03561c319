#pragma once

#include <QMainWindow>
#include <QPointer>

class FrMain;
class FrSearch;
class QMdiArea;
class QMdiSubWindow;
class WindowPartsFactory;

// The application's frame: an MDI workspace holding the main window and, once opened,
// the advanced search window.
class MDIForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit MDIForm1(WindowPartsFactory &parts, QWidget *parent = nullptr);

    // The frame's load: shows the main window maximised inside it and loads it.
    void Load();

    QMdiArea *workspace() const { return m_workspace; }
    FrMain *frMain() const { return m_frMain; }
    // Null until the advanced search window is first opened.
    FrSearch *frSearch() const { return m_frSearch; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void OpenFrSearch();
    void FrSearchClosed();

    WindowPartsFactory &m_parts;
    QMdiArea *m_workspace = nullptr;
    FrMain *m_frMain = nullptr;
    QMdiSubWindow *m_frMainWindow = nullptr;
    FrSearch *m_frSearch = nullptr;
    // The main window's control that had the keyboard when the advanced window opened.
    QPointer<QWidget> m_focusBefore;
};
