#include "startup/systemparts.h"

#include "desktop/inputgate.h"
#include "desktop/messageboxpresenter.h"
#include "desktop/webhtmlview.h"
#include "platform/browserstart.h"
#include "platform/connectivity.h"
#include "platform/httpfetch.h"
#include "settings/settings.h"

SystemPartsFactory::SystemPartsFactory(const Settings &settings)
    : m_connectivity(std::make_unique<SystemConnectivityCheck>(ServiceAddresses(settings)))
    , m_browserStarter(std::make_unique<ProcessBrowserStarter>(settings.browserProgram))
    , m_messages(std::make_unique<MessageBoxPresenter>())
{
    // Whatever a search or a link waits for, a reply or the pause before a signed
    // request, the person's input waits with it (the connectivity probe holds none).
    InstallInputGate();
}

SystemPartsFactory::~SystemPartsFactory() = default;

WindowParts SystemPartsFactory::MakeParts(QObject *owner)
{
    WindowParts parts;
    parts.inet = new NetworkHttpFetch(owner);
    auto *view = new WebHtmlView;
    parts.browser = view;
    parts.browserWidget = view;
    parts.connectivity = m_connectivity.get();
    parts.browserStarter = m_browserStarter.get();
    parts.messages = m_messages.get();
    return parts;
}
