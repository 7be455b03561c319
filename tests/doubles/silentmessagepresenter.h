#pragma once

#include "platform/messagepresenter.h"

// Answers every message at once and keeps nothing: for tests where no one reads them.
class SilentMessagePresenter final : public MessagePresenter
{
protected:
    void present(const QString &, const QString &, Icon) override { }
};
