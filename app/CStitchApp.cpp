#include "app/CStitchApp.h"

#include "app/CMainDlg.h"
#include "platform/ExecutablePath.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <memory>

namespace {

// Off by default; QT_LOGGING_RULES="vistaloom.instance.debug=true" shows it.
Q_LOGGING_CATEGORY(lcInstance, "vistaloom.instance", QtInfoMsg)

// Lends an activation token (a second start's, or this start's own for its first window) to the
// window system while the window shows or raises itself: Qt's Wayland plugin takes
// XDG_ACTIVATION_TOKEN from the environment when a window asks to be activated. Qt on X11 reads its startup id only once, at its own start, so there the raise goes
// without. The token is gone again afterwards, used or not, so that neither a later raise nor a
// tool we start finds a spent one.
class LentActivationToken {
public:
    explicit LentActivationToken(const std::string& token)
        : m_bLent(!token.empty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    {
        if (m_bLent)
            qputenv(kVariable, QByteArray::fromStdString(token));
    }
    ~LentActivationToken()
    {
        if (m_bLent)
            qunsetenv(kVariable);
    }
    LentActivationToken(const LentActivationToken&) = delete;
    LentActivationToken& operator=(const LentActivationToken&) = delete;

private:
    static constexpr char kVariable[] = "XDG_ACTIVATION_TOKEN";
    bool m_bLent;
};

// Becomes the running instance or hands over to it, with `activationToken`. Null when this process
// should end.
std::unique_ptr<platform::SingleInstance> ClaimInstance(const std::string& activationToken, bool& handedOver)
{
    handedOver = false;
    const std::string runtimeDir = platform::UserRuntimeDir();
    if (runtimeDir.empty())
        return nullptr;
    auto instance = std::make_unique<platform::SingleInstance>(
        QFile::decodeName(runtimeDir.c_str()), QFile::decodeName(platform::ExecutablePath().c_str()));
    switch (instance->Claim({protocol::InstanceMessage::Kind::Raise, 0, activationToken})) {
    case platform::SingleInstance::Outcome::HandedOver:
        handedOver = true;
        return nullptr;
    case platform::SingleInstance::Outcome::Unreachable:
        qCDebug(lcInstance) << "the running instance did not answer; starting anyway";
        break;
    case platform::SingleInstance::Outcome::Primary:
        qCDebug(lcInstance) << "listening as the running instance";
        break;
    }
    return instance;
}

}  // namespace

CStitchApp::CStitchApp(std::string activationToken)
    : m_strActivationToken(std::move(activationToken))
{
}

bool CStitchApp::InitInstance()
{
    // Installed first: a signal that comes while we start waits until the dialog's loop runs,
    // and then leaves it, so the exit path still runs.
    platform::TerminationSignals terminationSignals;

    bool handedOver = false;
    const std::unique_ptr<platform::SingleInstance> instance = ClaimInstance(m_strActivationToken, handedOver);
    if (handedOver) {
        qCDebug(lcInstance) << "handed over to the running instance";
        return false;
    }

    CMainDlg dialog;
    if (instance) {
        QObject::connect(instance.get(), &platform::SingleInstance::messageReceived, &dialog,
                [&dialog](const protocol::InstanceMessage& message) {
                    if (message.kind == protocol::InstanceMessage::Kind::Raise) {
                        qCDebug(lcInstance).noquote() << "raised by a second start"
                            << (message.activationToken.empty() ? "" : "with an activation token");
                    }
                    const LentActivationToken token(message.activationToken);
                    dialog.OnInstanceMessage(message);
                });
    }

    QObject::connect(&terminationSignals, &platform::TerminationSignals::terminationRequested, &dialog,
            [] { QCoreApplication::exit(0); });

    // The dialog runs modally inside the application's own loop, so that a quit request from the
    // session manager, which only reaches that loop, ends the run as well.
    QObject::connect(&dialog, &QDialog::finished, &dialog, [] { QCoreApplication::exit(0); });
    dialog.setWindowModality(Qt::ApplicationModal);
    {
        // On Wayland the first window comes up with this start's own token.
        const LentActivationToken token(m_strActivationToken);
        dialog.show();
    }
    QCoreApplication::exec();
    return false;
}
