#pragma once

#include "platform/messagepresenter.h"

#include <QList>
#include <QStringList>

#include <functional>

// Answers every message at once and records it.
class RecordingMessagePresenter final : public MessagePresenter
{
public:
    struct Message
    {
        QString text;
        QString title;
        Icon icon = Icon::None;
    };

    QList<Message> messages;
    // Runs while the message is "open", as a user's reading time would.
    std::function<void(const Message &)> onMessage;

    QStringList texts() const
    {
        QStringList list;
        for (const Message &message : messages)
            list << message.text;
        return list;
    }

protected:
    void present(const QString &text, const QString &title, Icon icon) override
    {
        messages.append({ text, title, icon });
        if (onMessage)
            onMessage(messages.constLast());
    }
};
