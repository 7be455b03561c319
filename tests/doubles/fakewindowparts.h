#pragma once

#include "doubles/fakeconnectivity.h"
#include "doubles/fakehtmlview.h"
#include "doubles/fakehttpfetch.h"
#include "doubles/recordingbrowserstarter.h"
#include "doubles/recordingmessagepresenter.h"
#include "windows/windowparts.h"

#include <QWidget>

// Doubles for every part a window needs, kept here for the test to script and read.
struct FakeWindowParts
{
    FakeHttpFetch inet;
    FakeHtmlView browser;
    FakeConnectivityCheck connectivity;
    RecordingBrowserStarter starter;
    RecordingMessagePresenter messages;

    // The parts for one window; its messages go to `presenter` when one is given. Each call
    // makes a plain browser widget, which the window takes over.
    WindowParts parts(MessagePresenter *presenter = nullptr)
    {
        return { &inet, &browser, new QWidget, &connectivity, &starter,
            presenter ? presenter : &messages };
    }
};
