#pragma once

#include <QMainWindow>

class QMdiArea;

// The application's frame: an MDI workspace holding the main window and, once opened,
// the advanced search window.
class MDIForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit MDIForm1(QWidget *parent = nullptr);

    QMdiArea *workspace() const { return m_workspace; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMdiArea *m_workspace;
};
