#pragma once

#include "windows/windowparts.h"

#include <memory>

struct Settings;

// The real platform: network fetches, WebEngine views, the system's connectivity,
// the configured browser program and message boxes.
class SystemPartsFactory final : public WindowPartsFactory
{
public:
    explicit SystemPartsFactory(const Settings &settings);
    ~SystemPartsFactory() override;

    WindowParts MakeParts(QObject *owner) override;

private:
    std::unique_ptr<ConnectivityCheck> m_connectivity;
    std::unique_ptr<BrowserStarter> m_browserStarter;
    std::unique_ptr<MessagePresenter> m_messages;
};
