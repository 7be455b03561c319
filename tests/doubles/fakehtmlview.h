#pragma once

#include "platform/htmlview.h"

#include <QStringList>

// An HtmlView without a page: records each operation in order and lets a test raise
// the view's events as a user's click or a finished load would.
class FakeHtmlView final : public HtmlView
{
public:
    // "navigate <address>" when the handler let it go, "navigate <address> (cancelled)"
    // when it did not, "stop", "refresh", "focus", "open", "write <text>".
    QStringList operations;
    QString document; // what the written document holds now
    bool documentOpen = false;
    QString address; // the last address loaded by navigate

    void navigate(const QString &target) override
    {
        if (BeforeNavigate2({ target, 0, QString() })) {
            operations << QStringLiteral("navigate ") + target + QStringLiteral(" (cancelled)");
            return;
        }
        operations << QStringLiteral("navigate ") + target;
        address = target;
        documentOpen = false;
    }
    void stop() override { operations << QStringLiteral("stop"); }
    void refresh() override { operations << QStringLiteral("refresh"); }
    void giveFocus() override { operations << QStringLiteral("focus"); }
    void openDocument() override
    {
        operations << QStringLiteral("open");
        document.clear();
        documentOpen = true;
    }
    void write(const QString &html) override
    {
        operations << QStringLiteral("write ") + html;
        if (!documentOpen) {
            document.clear();
            documentOpen = true;
        }
        document += html;
    }

    // A click on a link whose href is written as given; returns whether it was cancelled.
    bool click(const QString &href, const QString &target = QString())
    {
        return BeforeNavigate2({ href, NavigateFlagHyperlink, target });
    }
    // Any other navigation the page would start.
    bool pageNavigation(const QString &target, int flags = 0)
    {
        return BeforeNavigate2({ target, flags, QString() });
    }
    void completeDownload() { DownloadComplete(); }
};
