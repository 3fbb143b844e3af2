// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder/JVFollowedPosition.h"
#include "recorder/JVRecorderLink.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class JVChapterDocument;

// Drives a document's clock from a recorder link: the recorder's start, pause, resume and stop
// run the clock through the document's own commands, and its reported position leads the
// reading. The link is tried again with a growing delay whenever it is lost or not there; the
// clock runs on from its last correction meanwhile. Chapters set while following go to the
// recorder too (mirroring), unless switched off.
class JVRecorderFollower : public QObject
{
    Q_OBJECT

public:
    using CurrentDocument = std::function<std::shared_ptr<JVChapterDocument>()>;
    // A new document for the next recording (or file) after `previous`, taking over its
    // remaining templates; with `continuing`, the chapter running in `previous` goes on at 0.
    using NewDocument = std::function<std::shared_ptr<JVChapterDocument>(
        const std::shared_ptr<JVChapterDocument> &previous, bool continuing)>;

    static constexpr int initialRetryMs = 1000;
    static constexpr int maximumRetryMs = 30000;

    JVRecorderFollower(CurrentDocument currentDocument,
                       NewDocument newDocument,
                       QObject *parent = nullptr);
    ~JVRecorderFollower() override;

    // Replaces the link (none: not following) and opens the new one.
    void setLink(std::unique_ptr<JVRecorderLink> link);
    JVRecorderLink *link() const { return m_link.get(); }
    void setMirroring(bool on) { m_mirroring = on; }
    bool isMirroring() const { return m_mirroring; }
    void setRetryDelays(int initialMs, int maximumMs);

    // A document that followed a recording of this recorder when the program ended (a crash):
    // the recording, found under way when the link comes, goes on in it.
    void expectRecordingIn(const std::shared_ptr<JVChapterDocument> &document,
                           const QString &recorderName);

    // The document whose clock the recorder drives, if any.
    std::shared_ptr<JVChapterDocument> followedDocument() const { return m_followed.lock(); }
    // Connected and in step with the recorder.
    bool isLinked() const;
    // The recorder's position at local time t, as the clock reads it.
    double position(double t) const;
    // The label beside the clock for this document: "OBS ● REC", "OBS paused", "not following".
    QString statusFor(const JVChapterDocument *document) const;
    // A refusal to take a chapter, once per recording; empty when none.
    QString markerRefusal() const { return m_markerRefusal; }

signals:
    // The link's state, the transport or the followed document changed.
    void statusChanged();

private:
    void linkStateChanged(JVRecorderLink::State state);
    void started(double position);
    void paused();
    void resumed();
    void stopped();
    void positionReported(double seconds, double at, JVRecorderLink::Transport transport);
    void fileChanged();
    void follow(const std::shared_ptr<JVChapterDocument> &document, double offset);
    void unfollow();
    void chapterAdded(JVChapterDocument *document, int first, int last);
    void scheduleRetry();
    static bool holdsRecording(const JVChapterDocument &document);

    CurrentDocument m_currentDocument;
    NewDocument m_newDocument;
    std::unique_ptr<JVRecorderLink> m_link;
    std::weak_ptr<JVChapterDocument> m_followed;
    // The document followed before the link was replaced or let go.
    std::weak_ptr<JVChapterDocument> m_lastFollowed;
    // The recorder ("OBS") whose recording it followed.
    QString m_lastFollowedRecorder;
    QMetaObject::Connection m_chapterConnection;
    JVFollowedPosition m_position;
    // Seconds of the recorder's count before the followed file began (after a split).
    double m_offset = 0.0;
    bool m_offsetUnconfirmed = false;
    bool m_mirroring = true;
    QString m_markerRefusal;
    QTimer m_retry;
    int m_initialRetryMs = initialRetryMs;
    int m_maximumRetryMs = maximumRetryMs;
    int m_nextRetryMs = initialRetryMs;
};
