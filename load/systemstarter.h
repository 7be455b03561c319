#pragma once

#include "launch.h"

// Starts programs through the operating system.
class SystemProcessStarter final : public ProcessStarter
{
public:
    QString registrationTool() const override;
    bool startDetached(const QString &program, const QStringList &arguments, Window window,
        QString *error) override;
};
