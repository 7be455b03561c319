#pragma once

#include "settings/apptitle.h"

#include <QString>

// Shows a message to the user. Logic holds a reference to one of these instead of
// opening dialogs itself, so tests can answer in place of a person.
class MessagePresenter
{
public:
    enum class Icon { None, Critical };

    virtual ~MessagePresenter() = default;

    // One OK button, no icon; the application's title unless a title is given.
    void information(const QString &text) { present(text, ApplicationTitle(), Icon::None); }
    void information(const QString &text, const QString &title)
    {
        present(text, title, Icon::None);
    }

    // One OK button and the stop icon.
    void critical(const QString &text, const QString &title)
    {
        present(text, title, Icon::Critical);
    }

protected:
    // Returns once the user has dismissed the message.
    virtual void present(const QString &text, const QString &title, Icon icon) = 0;
};
