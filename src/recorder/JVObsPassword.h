// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class GlibContextPump;
namespace QKeychain {
class Job;
}

// The OBS WebSocket password: in the desktop's secret store (never in the settings file or a
// log); for this run only where no secret store answers; JELVANE_OBS_PASSWORD in the
// environment wins over both, for scripts.
class JVObsPassword : public QObject
{
    Q_OBJECT

public:
    enum class Storage { Loading, SecretStore, ThisRunOnly, Environment };

    static JVObsPassword &shared();
    static inline const char *environmentVariable = "JELVANE_OBS_PASSWORD";

    // Reads the stored password once (asynchronous); changed() follows.
    void load();
    QString password() const { return m_password; }
    Storage storage() const { return m_storage; }
    // Where the password is kept, for the preferences.
    QString storageText() const;
    void setPassword(const QString &password);

signals:
    void changed();

private:
    JVObsPassword();
    ~JVObsPassword() override;
    void finish(Storage storage);
    // The secret store's library may answer on glib's context: it is driven while a job runs.
    void startJob(QKeychain::Job *job);

    QString m_password;
    Storage m_storage = Storage::Loading;
    bool m_loadStarted = false;
    bool m_typed = false;
    QString m_storeError;
    int m_runningJobs = 0;
    std::unique_ptr<GlibContextPump> m_pump;
};
