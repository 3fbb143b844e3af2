// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVSingleInstance.h"

#include "app/JVApplication.h"
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "views/JVChapterDocumentWindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

#include <unistd.h>

namespace {

const QString kProbeConnection = QStringLiteral("jelvane-instance-probe");
const QString kInstanceConnection = QStringLiteral("jelvane-instance");
const QString kAutosaveLockName = QStringLiteral("instance.lock");

// A request on the local socket: magic, the sender's deadline (ns of the system's monotonic
// clock, which wall-clock steps during a show do not move) and the payload's length, big-endian,
// then the paths in UTF-8 separated by NUL (which no path contains). The answer is "OK" once the
// paths are taken.
constexpr char kRequestMagic[] = "JVO1";
constexpr qsizetype kHeaderSize = 16;
constexpr quint32 kMaximumPayload = 1 << 20;
const QByteArray kAccepted = QByteArrayLiteral("OK");

// The session bus named by the environment, else systemd's per-user bus; empty when there is
// none. libdbus would autolaunch a bus where none is named, which must never happen here.
QString sessionBusAddress()
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty())
        return named.startsWith(QLatin1String("autolaunch:")) ? QString() : named;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return QString();
    const QString socket = runtimeDir + QStringLiteral("/bus");
    if (const QFileInfo info(socket); info.exists() && info.ownerId() == ::getuid())
        return QStringLiteral("unix:path=") + socket;
    return QString();
}

// The runtime folder is private to the user; the temp folder is shared, hence the user id.
QString instanceFileBase()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return QDir(runtimeDir).filePath(QStringLiteral("jelvane-instance"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("jelvane-instance-%1").arg(::getuid()));
}

QString instanceLockPath()
{
    return instanceFileBase() + QStringLiteral(".lock");
}

QString instanceSocketPath()
{
    return instanceFileBase() + QStringLiteral(".socket");
}

std::unique_ptr<QLockFile> makeLock(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(path);
    // Held for a whole show: only a holder that no longer runs makes it stale, never its age.
    lock->setStaleLockTime(0);
    return lock;
}

QStringList onlyAbsolute(QStringList paths)
{
    paths.removeIf(
        [](const QString &path) { return path.isEmpty() || !QDir::isAbsolutePath(path); });
    return paths;
}

JVSingleInstance::HandOver handOverOnBus(const QString &address, const QStringList &paths)
{
    JVSingleInstance::HandOver result = JVSingleInstance::HandOver::NobodyRunning;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, kProbeConnection);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(JVSingleInstance::serviceName,
                                                               JVSingleInstance::objectPath,
                                                               JVSingleInstance::interfaceName,
                                                               QStringLiteral("Open"));
            call.setAutoStartService(false);
            call << paths;
            const QDBusMessage reply =
                bus.call(call, QDBus::Block, JVSingleInstance::handOverTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage) {
                result = JVSingleInstance::HandOver::Done;
            } else {
                const QString error = reply.errorName();
                const bool nobody =
                    error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                    error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
                result = nobody ? JVSingleInstance::HandOver::NobodyRunning
                                : JVSingleInstance::HandOver::NoAnswer;
            }
        }
    }
    // A connection of its own, closed here: the full application object that may follow must
    // not inherit anything of this one.
    QDBusConnection::disconnectFromBus(kProbeConnection);
    return result;
}

JVSingleInstance::HandOver handOverLocally(const QStringList &paths)
{
    {
        const auto lock = makeLock(instanceLockPath());
        if (lock->tryLock(0) || lock->error() != QLockFile::LockFailedError)
            return JVSingleInstance::HandOver::NobodyRunning;
    }
    // The holder may be a moment away from listening: try again until the deadline.
    const QDeadlineTimer deadline(JVSingleInstance::handOverTimeoutMs);
    const QByteArray payload = paths.join(QChar(0)).toUtf8();
    QByteArray request(kRequestMagic, 4);
    request.resize(kHeaderSize);
    qToBigEndian<qint64>(deadline.deadlineNSecs(), request.data() + 4);
    qToBigEndian<quint32>(quint32(payload.size()), request.data() + 12);
    request += payload;
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(instanceSocketPath());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return JVSingleInstance::HandOver::NoAnswer;
        QThread::msleep(50);
    }
    socket.write(request);
    socket.waitForBytesWritten(int(deadline.remainingTime()));
    QByteArray answer;
    while (answer.size() < kAccepted.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(kAccepted.size() - answer.size());
    }
    return answer == kAccepted ? JVSingleInstance::HandOver::Done
                               : JVSingleInstance::HandOver::NoAnswer;
}

void bringForward(JVDocumentController &controller)
{
    const auto document = controller.currentOrLastDocument();
    JVChapterDocumentWindow *window =
        document ? controller.windowForDocument(document.get()) : nullptr;
    if (!window) {
        controller.newDocument();
        return;
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QStringList JVSingleInstance::absolutePaths(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result << QFileInfo(path).absoluteFilePath();
    return result;
}

JVSingleInstance::HandOver JVSingleInstance::handOver(const QStringList &absolutePaths)
{
    const QString address = sessionBusAddress();
    if (!address.isEmpty()) {
        const HandOver result = handOverOnBus(address, absolutePaths);
        if (result != HandOver::NobodyRunning)
            return result;
    }
    // Also with a bus: the instance may hold the lock file where it could not take the name.
    return handOverLocally(absolutePaths);
}

JVSingleInstance::JVSingleInstance(QObject *parent)
    : QObject(parent)
{}

JVSingleInstance::~JVSingleInstance()
{
    if (!m_busConnectionName.isEmpty()) {
        QDBusConnection(m_busConnectionName).unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(m_busConnectionName);
    }
}

bool JVSingleInstance::start(JVApplication &application,
                             const QStringList &absolutePaths,
                             HandOver earlier)
{
    Claim claimed = claim();
    if (claimed == Claim::Taken && earlier == HandOver::NobodyRunning) {
        // Another launch took the instance between the first offer and now, or only looked.
        const HandOver again = handOver(absolutePaths);
        if (again == HandOver::Done)
            return false;
        if (again == HandOver::NobodyRunning)
            claimed = claim();
    }
    if (claimed == Claim::Taken) {
        // It does not answer: this one runs beside it, but never with its autosaves.
        m_handOverFailed = true;
    } else {
        // Also where neither a bus nor a lock file can be had: the autosave lock still keeps
        // the untitled work to one process.
        lockAutosaveDirectory(JVDocumentController::autosaveDirectory());
    }
    connect(this,
            &JVSingleInstance::openRequested,
            &application,
            [&application](const QStringList &paths) {
                JVDocumentController &controller = application.documentController();
                for (const QString &path : paths)
                    controller.openDocument(path);
                if (paths.isEmpty())
                    bringForward(controller);
            });
    return true;
}

JVSingleInstance::Claim JVSingleInstance::claim()
{
    const QString address = sessionBusAddress();
    if (!address.isEmpty()) {
        const Claim onBus = claimOnBus(address);
        if (onBus != Claim::Unavailable)
            return onBus;
    }
    return claimLockFile();
}

JVSingleInstance::Claim JVSingleInstance::claimOnBus(const QString &address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, kInstanceConnection);
    // The object first, so that a launch that sees the name also finds the method.
    if (bus.isConnected() &&
        bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(serviceName,
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_busConnectionName = kInstanceConnection;
            return Claim::Won;
        }
        bus.unregisterObject(objectPath);
        if (reply.isValid()) {
            QDBusConnection::disconnectFromBus(kInstanceConnection);
            return Claim::Taken;
        }
    }
    QDBusConnection::disconnectFromBus(kInstanceConnection);
    return Claim::Unavailable;
}

JVSingleInstance::Claim JVSingleInstance::claimLockFile()
{
    auto lock = makeLock(instanceLockPath());
    if (!lock->tryLock(0)) {
        return lock->error() == QLockFile::LockFailedError ? Claim::Taken : Claim::Unavailable;
    }
    m_instanceLock = std::move(lock);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever made a socket there has ended, or the lock would still be held.
    QLocalServer::removeServer(instanceSocketPath());
    if (!m_server->listen(instanceSocketPath())) {
        std::fprintf(stderr,
                     "jelvane: later launches cannot reach this one (%s)\n",
                     qPrintable(m_server->errorString()));
    }
    connect(m_server.get(),
            &QLocalServer::newConnection,
            this,
            &JVSingleInstance::acceptLocalConnection);
    return Claim::Won;
}

bool JVSingleInstance::lockAutosaveDirectory(const QString &directory)
{
    const bool folder = QDir().mkpath(directory);
    auto lock = makeLock(QDir(directory).filePath(kAutosaveLockName));
    if (!lock->tryLock(0)) {
        if (!folder)
            m_autosaveFolderProblem =
                tr("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(directory));
        else if (lock->error() != QLockFile::LockFailedError)
            m_autosaveFolderProblem =
                tr("The folder %1 cannot be written (%2).")
                    .arg(QDir::toNativeSeparators(directory),
                         lock->error() == QLockFile::PermissionError ? tr("no permission")
                                                                     : tr("an unknown error"));
        return false;
    }
    m_autosaveLock = std::move(lock);
    return true;
}

void JVSingleInstance::Open(const QStringList &absolutePaths)
{
    // A caller that gave up has closed its connection and started on its own: opening these
    // too would give a document two processes that both save it.
    if (calledFromDBus() &&
        !connection().interface()->isServiceRegistered(message().service()).value())
        return;
    accept(absolutePaths);
}

void JVSingleInstance::accept(const QStringList &absolutePaths)
{
    // After the answer has gone: opening may show a modal alert, and the later launch must not
    // wait for the user.
    const QStringList paths = onlyAbsolute(absolutePaths);
    QTimer::singleShot(0, this, [this, paths] { emit openRequested(paths); });
}

void JVSingleInstance::acceptLocalConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(
            socket, &QLocalSocket::readyRead, this, [this, socket] { readLocalRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never completes its request does not stay.
        QTimer::singleShot(2 * handOverTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

void JVSingleInstance::readLocalRequest(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < kHeaderSize)
        return;
    const QByteArray header = socket->peek(kHeaderSize);
    const qint64 senderDeadline = qFromBigEndian<qint64>(header.constData() + 4);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 12);
    if (!header.startsWith(QByteArray(kRequestMagic, 4)) || length > kMaximumPayload) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < kHeaderSize + qint64(length))
        return;
    socket->read(kHeaderSize);
    const QByteArray payload = socket->read(length);
    // The sender has given up and started on its own, as above.
    if (QDeadlineTimer::current().deadlineNSecs() > senderDeadline) {
        socket->abort();
        return;
    }
    const QStringList paths =
        payload.isEmpty() ? QStringList() : QString::fromUtf8(payload).split(QChar(0));
    socket->write(kAccepted);
    socket->flush();
    accept(paths);
}

void JVSingleInstance::tellWhenAutosavesAreElsewhere() const
{
    if (ownsAutosaves())
        return;
    const QString reason =
        !m_autosaveFolderProblem.isEmpty()
            ? m_autosaveFolderProblem + u' ' +
                  tr("Untitled documents cannot be autosaved there either: save them under a "
                     "name.")
        : m_handOverFailed
            ? tr("A running Jelvane did not answer within %1 seconds, so this one started beside "
                 "it.")
                  .arg(handOverTimeoutMs / 1000)
            : tr("Another Jelvane, for example in another login session, is using them.");
    std::fprintf(stderr,
                 "jelvane: the autosaved untitled documents are not reopened: %s\n",
                 qPrintable(reason));
    auto *box = new QMessageBox(QMessageBox::Information,
                                tr("Untitled Documents Not Reopened"),
                                tr("The untitled documents that were autosaved are not reopened "
                                   "here."),
                                QMessageBox::Ok);
    box->setInformativeText(
        m_autosaveFolderProblem.isEmpty()
            ? reason + u' ' +
                  tr("They stay untouched. Quit the other Jelvane and start again to get them "
                     "back.")
            : reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    JVDesktopDialogs::showAsPlainText(*box);
    // Not modal: the show may already be running in this window.
    box->setModal(false);
    box->show();
}
