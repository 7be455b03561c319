#pragma once

#include "platform/commandqueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` (a pure computation over values it owns: reading or decoding a reply) on a
// worker thread, while the calling thread's event loop keeps running as during a fetch:
// painting, timers and replies go on, the person's commands wait (CommandQueue). Its result, or
// nullopt once the program quits: the wait ends at once then, and the result of a read
// still running is dropped when it comes.
//
// A reply within its cap takes tens of milliseconds to read at worst; on the user-interface
// thread that is frames lost.
template<typename Work> std::optional<std::invoke_result_t<Work>> RunOffThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    // Touched on the calling thread only: the worker hands its result over by an event.
    struct Handover
    {
        std::optional<Result> result;
        QEventLoop *loop = nullptr;
    };
    auto handover = std::make_shared<Handover>();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || CommandQueue::quitting())
        return app ? std::nullopt : std::optional<Result>(work());

    QThreadPool::globalInstance()->start([handover, app, work = std::move(work)]() mutable {
        Result result = work();
        QMetaObject::invokeMethod(
            app,
            [handover, result = std::move(result)]() mutable {
                handover->result = std::move(result);
                if (handover->loop)
                    handover->loop->quit();
            },
            Qt::QueuedConnection);
    });
    QEventLoop loop;
    handover->loop = &loop;
    {
        const CommandQueue::Wait wait;
        loop.exec();
    }
    handover->loop = nullptr;
    if (CommandQueue::quitting())
        return std::nullopt;
    return std::move(handover->result);
}
