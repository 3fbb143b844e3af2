// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVObsPassword.h"

#include "core/EventLoop.h"
#include "core/JVLogging.h"

#include <qt6keychain/keychain.h>

namespace {

// Keeps one password in memory and mirrors it to the desktop's secret store through asynchronous
// jobs, with m_storage telling where it ended up. load() fills it once from the environment or the
// store, and setPassword() replaces it at once and then writes or deletes the stored entry. Both
// hand their job to startJob(), and changed() tells listeners to read the values again.
const QString kService = QStringLiteral("Jelvane");
const QString kKey = QStringLiteral("obs-websocket");

} // namespace

JVObsPassword::JVObsPassword() = default;

JVObsPassword::~JVObsPassword() = default;

void JVObsPassword::startJob(QKeychain::Job *job)
{
    // Jobs may overlap, for instance a load and a write: the first creates the pump, the second
    // shares it, and it goes when the count is back at 0.
    if (m_runningJobs++ == 0)
        m_pump = std::make_unique<GlibContextPump>();
    connect(job, &QKeychain::Job::finished, this, [this] {
        if (--m_runningJobs == 0)
            m_pump.reset();
    });
    // Started last, so that no finish can be missed; callers connect their own handler even
    // earlier, and it runs before the pump is released.
    job->start();
}

JVObsPassword &JVObsPassword::shared()
{
    // Created on first use and not deleted, so no destructor runs while the program is shutting
    // down.
    static JVObsPassword *const password = new JVObsPassword;
    return *password;
}

QString JVObsPassword::storageText() const
{
    switch (m_storage) {
    case Storage::Loading:
        return tr("Reading the password from the secret store\u2026");
    case Storage::SecretStore:
        return tr("The password is kept in the desktop's secret store.");
    case Storage::ThisRunOnly:
        return tr("No secret store is available (%1): the password is kept for this run only.")
            .arg(m_storeError);
    case Storage::Environment:
        return tr("The password comes from %1 in the environment.")
            .arg(QString::fromLatin1(environmentVariable));
    }
    return {};
}

void JVObsPassword::finish(Storage storage)
{
    // Set before the signal, so that listeners already read the new storage.
    m_storage = storage;
    emit changed();
}

void JVObsPassword::load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    if (qEnvironmentVariableIsSet(environmentVariable)) {
        m_password = qEnvironmentVariable(environmentVariable);
        // Here changed() is emitted before load() returns; with the secret store it comes later.
        finish(Storage::Environment);
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(kService, this);
    job->setAutoDelete(true);
    job->setKey(kKey);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        // A job of setPassword() that finished first has already settled the storage; this older
        // answer must not undo it.
        if (m_storage != Storage::Loading)
            return;
        if (job->error() == QKeychain::NoError) {
            // A password typed meanwhile wins over the stored one.
            if (!m_typed)
                m_password = job->textData();
            finish(Storage::SecretStore);
        } else if (job->error() == QKeychain::EntryNotFound) {
            // The store answered and merely holds no password yet, so it counts as usable.
            finish(Storage::SecretStore);
        } else {
            m_storeError = job->errorString();
            qCInfo(lcRecorder) << "no secret store:" << m_storeError;
            finish(Storage::ThisRunOnly);
        }
    });
    startJob(job);
}

void JVObsPassword::setPassword(const QString &password)
{
    // While loading, an equal password still goes through: clearing the field then compares empty
    // with empty, yet a stored entry has to be deleted.
    if (password == m_password && m_storage != Storage::Loading)
        return;
    m_password = password;
    m_typed = true;
    // Keeps a later load() from putting the environment's or the stored password over the typed
    // one.
    m_loadStarted = true;
    if (m_storage == Storage::Environment) {
        // Typed in the preferences: from now on the typed one, kept like any other.
        m_storage = Storage::Loading;
    }
    // Once the store has failed it is not tried again in this run; the password stays in memory.
    if (m_storage == Storage::ThisRunOnly) {
        emit changed();
        return;
    }
    QKeychain::Job *job = nullptr;
    if (password.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kService, this);
    } else {
        auto *write = new QKeychain::WritePasswordJob(kService, this);
        write->setTextData(password);
        job = write;
    }
    job->setAutoDelete(true);
    job->setKey(kKey);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        // Deleting an entry that does not exist reaches the goal too, so it counts as success.
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
            m_storage = Storage::SecretStore;
        } else {
            m_storeError = job->errorString();
            qCInfo(lcRecorder) << "no secret store:" << m_storeError;
            m_storage = Storage::ThisRunOnly;
        }
        emit changed();
    });
    startJob(job);
    // The password is in force already; a second changed() follows when the job has shown where it
    // is kept.
    emit changed();
}
