// Preloaded into the installed main (LD_PRELOAD) by tools/fresh-root-check, which has no
// display to click on: once the category tree is filled, it clicks a category as a mouse
// would; when the file named by MURRELIN_DRIVER_LINK appears, it clicks the first goods
// picture of the result page the same way; it reports any message box the program shows
// (and dismisses it, so the check cannot hang on it), and closes the program's window when
// the file named by MURRELIN_DRIVER_QUIT appears. It does nothing in any other program.
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Tries = 10;

void Say(const QString &text)
{
    std::fprintf(stderr, "driver: %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

QTreeWidget *FindTree()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *tree = window->findChild<QTreeWidget *>(u"TreeView1"_s))
            return tree;
    }
    return nullptr;
}

// The category named by MURRELIN_DRIVER_CATEGORY, else the first under the tree's root.
QTreeWidgetItem *FindCategory(QTreeWidget *tree)
{
    const QString wanted = qEnvironmentVariable("MURRELIN_DRIVER_CATEGORY");
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (!wanted.isEmpty() && (*it)->text(0) == wanted)
            return *it;
    }
    QTreeWidgetItem *root = tree->topLevelItem(0);
    return root && root->childCount() > 0 ? root->child(0) : nullptr;
}

// A left click at a point of the widget, as the mouse brings it.
void Click(QWidget *widget, QPointF at)
{
    const QPointF global = widget->mapToGlobal(at);
    const auto now = quint64(QDateTime::currentMSecsSinceEpoch());
    QMouseEvent press(
        QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(now);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(now + 1);
    QCoreApplication::sendEvent(widget, &release);
}

void Click(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    Click(tree->viewport(), QRectF(tree->visualItemRect(item)).center());
}

// The main window's result view; null until it exists.
QWebEngineView *FindResultView()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *host = window->findChild<QWidget *>(u"WebBrowser1"_s)) {
            if (auto *view = host->findChild<QWebEngineView *>())
                return view;
        }
    }
    return nullptr;
}

// The first goods picture link, brought into view, as [href, x, y] in page pixels; null
// until the page holds the sellers' data too, because their lookup writes the page anew.
const auto GoodsLinkScript = uR"js((function () {
    var link = document.querySelector('dt span a[href]');
    if (!link || !document.querySelector('#tknick'))
        return null;
    link.scrollIntoView({ block: 'center' });
    var box = link.getBoundingClientRect();
    return [link.getAttribute('href'), box.left + box.width / 2, box.top + box.height / 2];
})())js"_s;

// Clicks the first goods link once: the mouse press and release go to the engine's own
// input widget, so the page sees a person's click and hands the link over as for one.
void ClickGoodsLink(QTimer *links)
{
    QWebEngineView *view = FindResultView();
    if (!view || !view->isVisible() || !view->focusProxy())
        return;
    QPointer<QWebEngineView> guard(view);
    view->page()->runJavaScript(GoodsLinkScript, QWebEngineScript::ApplicationWorld,
        [guard, links](const QVariant &answer) {
            const QVariantList link = answer.toList();
            if (!guard || link.size() != 3 || !links->isActive())
                return;
            const qreal zoom = guard->zoomFactor();
            const QPointF at(link.at(1).toDouble() * zoom, link.at(2).toDouble() * zoom);
            links->stop();
            Click(guard->focusProxy(), at);
            Say(u"clicked goods link "_s + link.at(0).toString());
        });
}

void Drive()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QFileInfo(QCoreApplication::applicationFilePath()).fileName() != u"main"_s)
        return;
    Say(u"in "_s + QCoreApplication::applicationFilePath());

    // Message boxes are modal: read them from a timer while they wait.
    auto *boxes = new QTimer(qApp);
    QObject::connect(boxes, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            Say(u"message box: "_s + box->text());
            box->done(0);
        }
    });
    boxes->start(200);

    // A click while the program has not found the network yet only brings a message, so it
    // clicks again every few seconds until told that the search has reached the sandbox; a
    // click on the category already shown searches nothing.
    auto *clicks = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(clicks, &QTimer::timeout, [clicks, tries] {
        QTreeWidget *tree = FindTree();
        QTreeWidgetItem *category = tree ? FindCategory(tree) : nullptr;
        if (!category || !tree->isVisible())
            return;
        if (++*tries > Tries) {
            Say(u"gave up clicking"_s);
            clicks->stop();
            return;
        }
        Click(tree, category);
        Say(u"clicked "_s + category->text(0));
    });
    clicks->start(3000);

    // The goods link is clicked once, when asked: the page has its goods by then.
    const QString link = qEnvironmentVariable("MURRELIN_DRIVER_LINK");
    auto *links = new QTimer(qApp);
    QObject::connect(links, &QTimer::timeout, [link, links] {
        if (!link.isEmpty() && QFileInfo::exists(link))
            ClickGoodsLink(links);
    });
    links->start(500);

    const QString quit = qEnvironmentVariable("MURRELIN_DRIVER_QUIT");
    auto *quits = new QTimer(qApp);
    QObject::connect(quits, &QTimer::timeout, [quit, clicks, links, quits] {
        if (quit.isEmpty() || !QFileInfo::exists(quit))
            return;
        quits->stop();
        clicks->stop();
        links->stop();
        Say(u"closing the window"_s);
        QApplication::closeAllWindows();
    });
    quits->start(200);

    const QString searched = qEnvironmentVariable("MURRELIN_DRIVER_SEARCHED");
    auto *done = new QTimer(qApp);
    QObject::connect(done, &QTimer::timeout, [searched, clicks, done] {
        if (searched.isEmpty() || !QFileInfo::exists(searched))
            return;
        done->stop();
        clicks->stop();
    });
    done->start(200);
}

void Start()
{
    // Once the application object is whole.
    QTimer::singleShot(0, &Drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
