// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <memory>

class JVApplication;
class QLocalServer;
class QLocalSocket;
class QLockFile;

// One Jelvane per user session. A later launch hands its documents to the running one and ends:
// over the session bus, or where there is none, over a socket beside a lock file in the runtime
// folder. Besides, the untitled autosaves belong to the one process holding the lock in
// their folder, so that two processes never restore and overwrite the same untitled work.
class JVSingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.jelvane.Jelvane")
public:
    static inline const QString serviceName = QStringLiteral("io.github.jelvane.Jelvane");
    static inline const QString objectPath = QStringLiteral("/io/github/jelvane/Jelvane");
    static inline const QString interfaceName = QStringLiteral("io.github.jelvane.Jelvane");
    // How long a later launch waits for the running one before it starts on its own.
    static constexpr int handOverTimeoutMs = 5000;

    enum class HandOver {
        Done,          // the running instance took the documents
        NobodyRunning, // this launch may become the instance
        NoAnswer,      // someone holds the instance but did not take them in time
    };

    // Resolved in this process's working directory, as the running one has another.
    static QStringList absolutePaths(const QStringList &paths);
    // Offers the documents (none: bring the application forward) to the running instance.
    // Needs a core application object, but not the full one, which is heavy to start.
    static HandOver handOver(const QStringList &absolutePaths);

    explicit JVSingleInstance(QObject *parent = nullptr);
    ~JVSingleInstance() override;

    // With the application object in place: becomes the session's instance and, if that worked,
    // the owner of the autosaves, and serves later launches. False when the documents went to an
    // instance that won a race with this launch: the process should end then.
    bool start(JVApplication &application, const QStringList &absolutePaths, HandOver earlier);
    // Once, after launching: says why the autosaved untitled documents were not reopened.
    void tellWhenAutosavesAreElsewhere() const;

    bool ownsAutosaves() const { return m_autosaveLock != nullptr; }

public slots:
    // The method of the bus interface: documents as absolute paths, none to come forward.
    Q_SCRIPTABLE void Open(const QStringList &absolutePaths);

signals:
    // A later launch's documents; none means: bring the application forward.
    void openRequested(const QStringList &absolutePaths);

private:
    enum class Claim { Won, Taken, Unavailable };
    Claim claim();
    Claim claimOnBus(const QString &address);
    Claim claimLockFile();
    void accept(const QStringList &absolutePaths);
    bool lockAutosaveDirectory(const QString &directory);
    void acceptLocalConnection();
    void readLocalRequest(QLocalSocket *socket);

    QString m_busConnectionName;
    std::unique_ptr<QLockFile> m_instanceLock;
    std::unique_ptr<QLocalServer> m_server;
    std::unique_ptr<QLockFile> m_autosaveLock;
    // Why the autosave folder could not be locked, when no other Jelvane holds it.
    QString m_autosaveFolderProblem;
    bool m_handOverFailed = false;
};
