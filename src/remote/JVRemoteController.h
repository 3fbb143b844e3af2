// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class JVRemoteController;

// Receives the remote actions of hotkeys and OSC; the application adopts it.
class JVRemoteControllerDelegate
{
public:
    virtual ~JVRemoteControllerDelegate() = default;
    virtual void remoteControllerReceivedAction(JVRemoteController *controller,
                                                const QString &action) = 0;
};

// The base of every remote source: the six action identifiers and the delegate they go to.
class JVRemoteController
{
public:
    static inline const QString ToggleRecordingAction =
        QStringLiteral("JVControllerToggleRecordingAction");
    static inline const QString NewChapterAction = QStringLiteral("JVControllerNewChapterAction");
    static inline const QString DeleteSelectedChapterAction =
        QStringLiteral("JVControllerDeleteSelectedChapterAction");
    static inline const QString DeleteLastChapterAction =
        QStringLiteral("JVControllerDeleteLastChapterAction");
    static inline const QString SelectLastAction = QStringLiteral("JVControllerSelectLastAction");
    static inline const QString SelectNextAction = QStringLiteral("JVControllerSelectNextAction");

    explicit JVRemoteController(JVRemoteControllerDelegate *delegate) { setDelegate(delegate); }
    virtual ~JVRemoteController() { m_delegate = nullptr; }
    JVRemoteController(const JVRemoteController &) = delete;
    JVRemoteController &operator=(const JVRemoteController &) = delete;

    JVRemoteControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(JVRemoteControllerDelegate *delegate) { m_delegate = delegate; }
    // While an action is delivered: the seconds it waited before this thread got to it (a
    // message left in the socket while the thread was busy); 0 when nothing is known.
    double actionWaited() const { return m_actionWaited; }

protected:
    double m_actionWaited = 0.0;

    // Hands an action on; dropped without a delegate.
    void deliver(const QString &action)
    {
        if (m_delegate)
            m_delegate->remoteControllerReceivedAction(this, action);
    }

private:
    JVRemoteControllerDelegate *m_delegate = nullptr;
};
