#include "startup/mdiform1.h"

#include "settings/apptitle.h"
#include "settings/twips.h"
#include "startup/layoutaccessible.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"
#include "windows/windowparts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

using namespace Qt::StringLiterals;

MDIForm1::MDIForm1(WindowPartsFactory &parts, QWidget *parent)
    : QMainWindow(parent)
    , m_parts(parts)
{
    QuietLayoutForScreenReaders();
    m_workspace = new QMdiArea(this);
    setObjectName(u"MDIForm1"_s);
    setWindowTitle(ApplicationTitle());
    setWindowIcon(QIcon(u":/murrelin/murrelin.png"_s));
    m_workspace->setObjectName(u"MDIClient"_s);
    m_workspace->setBackground(palette().brush(QPalette::Dark));
    // A child window larger than a small frame can still be reached in full.
    m_workspace->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_workspace->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_workspace);

    // 14535 x 10485 twips outside, centred on the screen.
    const qreal dpi = logicalDpiX();
    resize(TwipsToPixels(14535, dpi), TwipsToPixels(10485, dpi));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MDIForm1::Load()
{
    if (m_frMain)
        return;
    m_frMain = new FrMain(m_parts.MakeParts(this));
    // No caption and no close box: the main window lives as long as the frame.
    m_frMainWindow = m_workspace->addSubWindow(m_frMain, Qt::FramelessWindowHint);
    m_frMainWindow->setObjectName(u"FrMainWindow"_s);
    // Frameless, it has nothing a person can use: Tab passes it by instead of stopping on a
    // nameless frame.
    m_frMainWindow->setFocusPolicy(Qt::NoFocus);
    m_frMainWindow->showMaximized();
    connect(m_frMain, &FrMain::advancedSearchRequested, this, &MDIForm1::OpenFrSearch);
    m_frMain->Load();
}

void MDIForm1::OpenFrSearch()
{
    if (!m_frSearch) {
        m_frSearch = new FrSearch(m_parts.MakeParts(this));
        AddToWorkspace(m_workspace, m_frSearch);
        // Closing it only hides it; the main window takes input again.
        connect(m_frSearch, &FrSearch::closed, this, &MDIForm1::FrSearchClosed);
    }
    QWidget *focused = QApplication::focusWidget();
    m_focusBefore = m_frMain->isAncestorOf(focused) ? focused : nullptr;
    m_frSearch->Open();

    // The workspace shows no scroll bars beside a maximised child window. While an advanced
    // window larger than the workspace is open, the main window fills it unmaximised, so
    // the scroll bars can reach the rest.
    const auto *box = qobject_cast<QMdiSubWindow *>(m_frSearch->parentWidget());
    const QRect room = m_workspace->viewport()->rect();
    if (box && !room.contains(box->geometry())) {
        m_frMainWindow->showNormal();
        m_frMainWindow->setGeometry(room);
    }
}

void MDIForm1::FrSearchClosed()
{
    m_frMain->setEnabled(true);
    m_frMainWindow->showMaximized();
    // The keyboard goes back where it was in the main window, never staying in the hidden one.
    m_workspace->setActiveSubWindow(m_frMainWindow);
    const auto takesKeys = [this](const QWidget *widget) {
        return widget && m_frMain->isAncestorOf(widget) && widget->isEnabled()
            && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus);
    };
    QWidget *target = m_focusBefore;
    // Else its first control.
    for (QWidget *next = m_frMain->nextInFocusChain(); !takesKeys(target) && next != m_frMain;
        next = next->nextInFocusChain())
        target = next;
    if (takesKeys(target))
        target->setFocus(Qt::OtherFocusReason);
}

void MDIForm1::closeEvent(QCloseEvent *event)
{
    // Closing the frame ends the whole program, whatever child refuses to close.
    event->accept();
    QCoreApplication::quit();
}
