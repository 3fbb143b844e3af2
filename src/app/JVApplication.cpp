// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"

#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "app/JVEventTiming.h"
#include "app/JVTerminationSignals.h"
#include "core/JVLogging.h"
#include "desktop/HotkeyRegistry.h"
#include "desktop/UserNotifications.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "export/JVExporter.h"
#include "media/JVAudioChapters.h"
#include "media/JVChapterImport.h"
#include "preferences/JVAboutViewController.h"
#include "preferences/JVGeneralPrefsViewController.h"
#include "preferences/JVOSCPreferencesWidget.h"
#include "preferences/JVPreferencesWindow.h"
#include "preferences/JVRecorderPreferencesPane.h"
#include "preferences/JVShortcutPrefsViewController.h"
#include "recorder/JVObsPassword.h"
#include "recorder/JVRecorderFollower.h"
#include "recorder/JVRecorderLink.h"
#include "recorder/JVRecorderSetup.h"
#include "remote/JVHotkeyController.h"
#include "remote/JVKeyCombo.h"
#include "remote/JVRemoteActions.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVRepaintPacer.h"
#include "views/JVTemplatesDrawer.h"

#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

#include <cstdlib>

namespace {

// This tag goes on the Chapters menu's own action in the menu bar. It does not clash with the item
// tag 2 in defaultChapterKeys, because the code that looks up item tags walks the actions inside
// the menu.
constexpr int kChapterMenuTag = 2;

double systemFontPointSize()
{
    // Qt reports -1 here when the font was given in pixels, so a size that is not positive gives
    // way to the fallback. The application font exists once the QApplication base is built, which
    // is why the constructor body makes this call.
    const double size = QApplication::font().pointSizeF();
    return size > 0 ? size : JVSettingsManager::fallbackSystemFontSize;
}

// The Chapters menu's keys while the host has set none in the preferences, by menu tag. They
// are the window's own keys only: global hotkeys are only ever the ones the host set. Alt is
// never needed alone, since window managers take Alt+drag for moving windows.
QList<QKeySequence> defaultChapterKeys(int tag)
{
    // The tags are those buildMenus stores in the items with setData. Return and Enter are two
    // keys to Qt, the second being the one on the number pad. The first key in a list is the one
    // that menus and tool tips show.
    switch (tag) {
    case 1:
        return {QKeySequence(Qt::CTRL | Qt::Key_R)};
    case 2:
        return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    case 3:
        // setupHotkeys looks for exactly this plain Delete and then ties the item to the chapter
        // table. Another key here would make the item work in the whole window.
        return {QKeySequence(Qt::Key_Delete)};
    case 4:
        return {QKeySequence(Qt::CTRL | Qt::Key_Backspace)};
    case 5:
        return {QKeySequence(Qt::ALT | Qt::Key_Up)};
    case 6:
        return {QKeySequence(Qt::ALT | Qt::Key_Down)};
    default:
        return {};
    }
}

// The blank chapter is no entry of JVRemoteActions, so it has no stored key of its own.
// setupHotkeys gives it these keys, less those the host has set for other commands.
const QList<QKeySequence> kBlankChapterKeys = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
                                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)};

// Qt's standard keys come from the desktop's platform theme and are empty without one (Save As
// is, outside KDE and GNOME): the key the README promises comes first, the desktop's follow.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence &promised)
{
    // An empty list from the desktop becomes just the promised key. If the desktop lists Ctrl+S as
    // well, removeAll takes it out first, so that prepending does not enter it twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    keys.removeAll(promised);
    keys.prepend(promised);
    return keys;
}

// A menu title with an access key: the first letter of a word not taken yet in its menu, else
// any letter not taken.
QString withAccessKey(const QString &title, QString &taken)
{
    // The letters in taken are kept in lower case and compared that way, since access keys ignore
    // case: after "Chapters" has used C, a title starting with "c" needs another letter.
    auto free = [&](qsizetype i) {
        return title.at(i).isLetter() && !taken.contains(title.at(i).toLower());
    };
    // With "c" taken, "Chapters into Audio File" fails at index 0 and matches the i at index 9,
    // giving "Chapters &into Audio File". With c, i, a and f taken, the first loop finds nothing
    // and the second settles on the h at index 1.
    qsizetype at = -1;
    for (qsizetype i = 0; i < title.size() && at < 0; ++i) {
        if ((i == 0 || title.at(i - 1).isSpace()) && free(i))
            at = i;
    }
    for (qsizetype i = 0; i < title.size() && at < 0; ++i) {
        if (free(i))
            at = i;
    }
    // Without a free letter the title comes back unmarked and taken stays as it was; the item can
    // still be reached with the arrow keys.
    if (at < 0)
        return title;
    taken += title.at(at).toLower();
    // Ampersands that belong to the title must be doubled before the call, as buildMenus does for
    // exporter names; otherwise Qt would read them as access key marks too.
    return title.left(at) + QLatin1Char('&') + title.mid(at);
}

} // namespace

// The parts are built in the order they lean on each other: dialogs, document controller, OSC
// controller, recorder follower, then the settings signals. The later parts get lambdas that ask
// the document controller for the current document at the time of the call, so they follow the
// user from window to window. QApplication keeps a reference to argc, which must therefore live as
// long as this object.
JVApplication::JVApplication(int &argc,
                             char **argv,
                             JVOSCController::Overrides oscOverrides,
                             std::optional<JVSettingsManager::RecorderSettings> follow)
    : QApplication(argc, argv)
    , m_followOverride(std::move(follow))
{
    JVEventTiming::install();
    // The names are set before the defaults are registered and documents are touched, since Qt
    // derives its standard paths and default settings location from them. The desktop file name
    // lets a Wayland desktop match the windows to their launcher entry.
    setApplicationName(QStringLiteral("Jelvane"));
    setApplicationDisplayName(QStringLiteral("Jelvane"));
    setOrganizationName(QStringLiteral("Jelvane"));
    setDesktopFileName(QStringLiteral("jelvane"));
    setWindowIcon(QIcon(QStringLiteral(":/images/jelvane")));

    // This has to come before the first read of a setting, such as globalHotkeys further down.
    JVSettingsManager::registerDefaults(systemFontPointSize());
    JVExporter::registerBuiltInExporters();

    // The environment receives a plain pointer and the document controller a reference, so
    // m_dialogs must outlive both. The destructor resets the controller and uninstalls the
    // environment in its body, while this member still exists.
    m_dialogs = std::make_unique<JVDesktopDialogs>();
    JVDocumentEnvironment::install(m_dialogs.get());
    m_documentController = std::make_unique<JVDocumentController>(*m_dialogs);
    // Qt's X11 connection ends the process with exit() when the X server goes away, without
    // returning to the event loop: what the host was typing would be lost.
    static const bool writesAtExit =
        std::atexit([] {
            // atexit takes a plain function, so the lambda captures nothing and looks the
            // application up. After a normal end there is no instance left, and during the
            // destructor the controller may already be reset; in both cases nothing is written.
            // The static variable registers the handler once per process.
            if (JVApplication *app = sharedApplication(); app && app->m_documentController)
                app->m_documentController->writeEverythingNow();
        }) == 0;
    Q_UNUSED(writesAtExit);
    // Connected before applicationDidFinishLaunching opens the first document, so that its window
    // gets menus as well.
    connect(m_documentController.get(),
            &JVDocumentController::documentWindowCreated,
            this,
            &JVApplication::buildMenus);
    // The status follows the document remote commands now go to, changed or not.
    for (const auto signal :
         {&JVDocumentController::currentDocumentChanged, &JVDocumentController::documentsChanged}) {
        connect(m_documentController.get(), signal, this, [this] {
            informControllersOfDocumentChange();
        });
    }
    connect(m_dialogs->notifications(),
            &UserNotifications::replied,
            this,
            &JVApplication::userNotificationReplied);

    // The controller exists only while the setting is on. applyGlobalHotkeysSetting creates or
    // removes it when the setting changes during the run.
    if (JVSettingsManager::globalHotkeys())
        m_hotkeyController = std::make_unique<JVHotkeyController>(this);
    // The status describes the document that remote commands act on, also while no document
    // window leads (the preferences in front, or a window that never had the focus).
    m_oscController = std::make_unique<JVOSCController>(
        this, [this] { return m_documentController->currentOrLastDocument(); }, oscOverrides);
    // The follower is created further down and is destroyed before the OSC controller, so this
    // lambda can run while there is none; that counts as not linked.
    m_oscController->setRecorderLinked(
        [this] { return m_recorderFollower && m_recorderFollower->isLinked(); });
    connect(m_oscController.get(),
            &JVOSCController::receivingPortChanged,
            this,
            &JVApplication::updateReceivingProblem);

    // The recorder's transport drives the clock of the document remote commands act on.
    m_recorderFollower = std::make_unique<JVRecorderFollower>(
        [this] { return m_documentController->currentOrLastDocument(); },
        [this](const std::shared_ptr<JVChapterDocument> &previous, bool continuing) {
            return documentForNextRecording(previous, continuing);
        });
    connect(m_recorderFollower.get(),
            &JVRecorderFollower::statusChanged,
            this,
            &JVApplication::updateRecorderStatus);
    // The link is looked up at each call, because applyRecorderSettings may replace it. An empty
    // name means that no recorder leads.
    m_documentController->setLeadingRecorder([this] {
        JVRecorderLink *link = m_recorderFollower ? m_recorderFollower->link() : nullptr;
        return link ? link->recorderName() : QString();
    });
    connect(m_documentController.get(),
            &JVDocumentController::recordingOfRecorderRestored,
            this,
            [this](const std::shared_ptr<JVChapterDocument> &document, const QString &recorder) {
                // The link may still wait for its password: the follower keeps the document.
                m_recorderFollower->expectRecordingIn(document, recorder);
            });
    // This is the second half of loading the password: applyRecorderSettings gives up while the
    // store is still loading, and this signal runs it again once there is an answer.
    connect(&JVObsPassword::shared(), &JVObsPassword::changed, this, [this] {
        applyRecorderSettings();
    });
    // The first run needs the follower to exist and notes the stored settings as a baseline. Only
    // a later difference from that baseline drops the choice made on the command line.
    applyRecorderSettings();

    // Remote commands must reach a recording even when nobody touches the machine.
    m_activity.begin(QStringLiteral("receiving OSC messages"));

    // Ended from outside, the program ends as Pause and Quit does: recordings pause, files are
    // written, untitled work goes to the autosave folder for the next start.
    m_terminationSignals = std::make_unique<JVTerminationSignals>();
    connect(m_terminationSignals.get(), &JVTerminationSignals::requested, this, [this](int signal) {
        qCInfo(lcDocuments) << "ending on signal" << signal;
        pauseAllAndTerminate(JVDocumentController::QuitKind::EndedFromOutside);
    });

    JVSettingsManager *settings = JVSettingsManager::instance();
    // A changed key is applied to the menus of every open window, not just the one in front,
    // because setupHotkeys goes through the whole of m_menus.
    connect(settings, &JVSettingsManager::keyComboChanged, this, [this] { setupHotkeys(); });
    connect(settings, &JVSettingsManager::globalHotkeysChanged, this, [this] {
        applyGlobalHotkeysSetting();
    });
    connect(settings, &JVSettingsManager::showAbsoluteTimeChanged, this, [this] {
        updateAbsoluteTime();
    });
    connect(
        settings, &JVSettingsManager::recorderChanged, this, [this] { applyRecorderSettings(); });
    // With the recorder and password unchanged, applyRecorderSettings passes the new mirroring on
    // and returns before setLink, so this switch does not replace a running link.
    connect(settings, &JVSettingsManager::recorderMirrorChaptersChanged, this, [this] {
        applyRecorderSettings();
    });
}

JVApplication::~JVApplication()
{
    // The signals go first, so that none can start a quit while the rest is taken apart. The
    // follower and the OSC controller hold lambdas that dereference m_documentController, so both
    // must be gone before it is reset.
    m_terminationSignals.reset();
    m_recorderFollower.reset();
    m_oscController.reset();
    if (m_hotkeyController) {
        m_hotkeyController.reset();
        HotkeyRegistry::shared().unregisterAll();
    }
    m_documentController.reset();
    // Null when the preferences were never opened, and deleting null does nothing. It happens here
    // in the body because widgets must be gone before the QApplication base is destroyed.
    delete m_prefsController.data();
    JVDocumentEnvironment::install(nullptr);
}

JVApplication *JVApplication::sharedApplication()
{
    // The cast gives null when there is no application object or when it is of another class, so
    // callers have to check the result.
    return qobject_cast<JVApplication *>(QCoreApplication::instance());
}

void JVApplication::applicationDidFinishLaunching(const QStringList &paths,
                                                  bool restoreAutosaves,
                                                  bool compact)
{
    // Restored documents come before the paths and count as open documents below, so a start that
    // brings back unsaved work does not add an empty window.
    if (restoreAutosaves)
        m_documentController->restoreAutosavedDocuments();
    // An alert of a document that could not be opened runs an event loop: a quit may come in.
    for (const QString &path : paths) {
        if (m_hasQuit)
            return;
        m_documentController->openDocument(path);
    }
    // The check inside the loop runs before each path; this one catches a quit that came in during
    // the last one. Without it a new document would be opened after the application had decided to
    // end.
    if (m_hasQuit)
        return;
    // This also covers paths that all failed to open: the user still gets a window.
    if (m_documentController->documents().isEmpty())
        m_documentController->newDocument();
    if (!compact)
        return;
    // Compact mode is applied to what is open at this point, restored documents included.
    // Documents opened later in the run are not touched by the launch option.
    for (const auto &document : m_documentController->documents()) {
        if (JVChapterDocumentWindow *window =
                m_documentController->windowForDocument(document.get()))
            window->setCompactMode(true);
    }
}

std::shared_ptr<JVChapterDocument> JVApplication::currentOrLastDocument() const
{
    return m_documentController->currentOrLastDocument();
}

bool JVApplication::applicationShouldTerminate() const
{
    // Only a running recording stands in the way here. Unsaved work is dealt with later, by
    // closeAllForQuit in terminate.
    return !m_documentController->hasRecordingDocument();
}

void JVApplication::terminate(JVDocumentController::QuitKind kind)
{
    // Refused while a show is being recorded; the recording window says so, so that a quit
    // that does nothing never looks like a frozen program.
    if (!applicationShouldTerminate()) {
        JVChapterDocumentWindow *first = nullptr;
        for (const auto &document : m_documentController->documents()) {
            JVChapterDocumentWindow *window =
                m_documentController->windowForDocument(document.get());
            // With two recordings, both windows show the refusal, but just the first in document
            // order is brought to the front. A document that records without a window still blocks
            // the quit, with no message of its own.
            if (!document->isRecording() || !window)
                continue;
            window->showQuitRefused(
                tr("Jelvane cannot quit while \u201c%1\u201d is recording. Pause the recording "
                   "first, or choose Pause and Quit.")
                    .arg(document->displayName()));
            if (!first)
                first = window;
        }
        if (first) {
            if (first->isMinimized())
                first->showNormal();
            first->raise();
            first->activateWindow();
        }
        return;
    }
    // A window that cannot write what it holds stays, and so does the application.
    if (!m_documentController->closeAllForQuit(kind))
        return;
    // Past this point the quit is certain. Ending the activity any earlier would drop it for an
    // application that goes on running because a window stayed open.
    m_activity.end();
    // applicationDidFinishLaunching reads this flag, since a quit during launch cannot stop an
    // event loop that has not started.
    m_hasQuit = true;
    // Before the event loop runs (an alert at launch), quit() does nothing: a modal dialog's
    // own loop ends when the dialog does.
    for (QWidget *widget : topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget);
            dialog && dialog->isModal() && dialog->isVisible())
            dialog->reject();
    }
    quit();
}

// Once the recordings are paused, terminate no longer refuses for their sake. It can still return
// without quitting when closeAllForQuit says no, and the documents then stay paused.
void JVApplication::pauseAllAndTerminate(JVDocumentController::QuitKind kind)
{
    for (const auto &document : m_documentController->documents()) {
        // The test is needed because the command is a toggle: without it, documents that stand
        // still would start recording and block the quit.
        if (document->isRecording()) {
            document->toggleRecording();
            document->undoManager().closeGroup();
        }
    }
    terminate(kind);
}

void JVApplication::informControllersOfDocumentChange()
{
    // The document signals are connected before the OSC controller is created, and the destructor
    // resets it while documents are still open, so it can be null here.
    if (m_oscController)
        m_oscController->scheduleStatusPush();
}

void JVApplication::informControllersOfSettledStatus()
{
    if (m_oscController)
        m_oscController->pushSettledStatus();
}

// The one place where the recorder link is chosen. It runs at start, when a recorder setting
// changes and when the password store answers, so it has to give the same result when called again
// with nothing new.
void JVApplication::applyRecorderSettings()
{
    if (!m_recorderFollower)
        return;
    const JVSettingsManager::RecorderSettings stored = JVSettingsManager::recorder();
    // The user changing the recorder during the run takes over from the command line.
    if (m_seenRecorderSetting && !(*m_seenRecorderSetting == stored))
        m_followOverride.reset();
    // Say the command line asks for A while B is stored. The first call notes B and keeps A, and a
    // second call for the password still finds B and keeps A. When the user picks C, B and C
    // differ, the override goes and C is followed.
    m_seenRecorderSetting = stored;
    m_recorderFollower->setMirroring(JVSettingsManager::recorderMirrorChapters());

    const JVSettingsManager::RecorderSettings wanted = m_followOverride.value_or(stored);
    if (wanted.kind == QLatin1String("obs")) {
        // The secret store is asked only by those who follow OBS; the link waits for its answer.
        JVObsPassword::shared().load();
        // The early return leaves the present link and m_activeLink as they are. The connection to
        // JVObsPassword::changed in the constructor brings the call back.
        if (JVObsPassword::shared().storage() == JVObsPassword::Storage::Loading)
            return;
    }
    // For other kinds the password stays empty, so a change in the secret store does not make the
    // comparison below differ and replace a link that has no use for it.
    const QString password =
        wanted.kind == QLatin1String("obs") ? JVObsPassword::shared().password() : QString();
    // Both the settings and the password have to match. A corrected password alone is enough to
    // build a new link, while a repeated call with the same pair leaves the running one in place.
    if (m_activeLink && m_activeLink->first == wanted && m_activeLink->second == password)
        return;
    m_activeLink = std::make_pair(wanted, password);
    m_recorderFollower->setLink(JVRecorderSetup::createLink(wanted, password));
}

void JVApplication::updateReceivingProblem()
{
    // An empty text means no problem, and passing it on clears a message shown earlier. Entries of
    // closed windows stay in m_menus until buildMenus next runs, hence the check on the window.
    const QString problem = m_oscController ? m_oscController->receivingProblem() : QString();
    for (const WindowMenus &menus : std::as_const(m_menus)) {
        if (menus.window)
            menus.window->showReceivingProblem(problem);
    }
}

void JVApplication::updateRecorderStatus()
{
    if (!m_documentController || !m_recorderFollower)
        return;
    // Every document is told its status, while the marker refusal goes to the followed one alone.
    // The others get an empty text, so a refusal does not linger on a document that is no longer
    // followed.
    const auto followed = m_recorderFollower->followedDocument();
    for (const auto &document : m_documentController->documents()) {
        document->setRecorderStatus(m_recorderFollower->statusFor(document.get()),
                                    document == followed ? m_recorderFollower->markerRefusal()
                                                         : QString());
    }
    if (m_oscController)
        m_oscController->scheduleStatusPush();
}

std::shared_ptr<JVChapterDocument>
JVApplication::documentForNextRecording(const std::shared_ptr<JVChapterDocument> &previous,
                                        bool continuing)
{
    // Text still being typed must be handed in first, or the templates and the running chapter
    // would pass to the new document without it. The caller has to give a document here, as it is
    // used unchecked.
    previous->commitPendingEdits();
    const std::shared_ptr<JVChapterDocument> next = m_documentController->newDocument();
    if (!next)
        return nullptr;
    JVTemplatesViewController &from = previous->templateViewController();
    JVTemplatesViewController &to = next->templateViewController();
    if (from.chapterManager().count() > 0) {
        // The templates move rather than being copied. The list holds on to them while the old
        // document is emptied, so they are in one manager at a time, and then both documents are
        // told. With none left over, the new document keeps the templates it was created with.
        JVChapterManager::ChapterList remaining;
        for (qsizetype i = 0; i < from.chapterManager().count(); ++i)
            remaining.append(from.chapterManager().chapterAtIndex(i));
        from.chapterManager().setChapters({});
        to.chapterManager().setChapters(std::move(remaining));
        previous->templatesViewControllerDidUpdateChapters(&from);
        next->templatesViewControllerDidUpdateChapters(&to);
        next->updateAddButton();
        previous->updateAddButton();
    }
    if (continuing) {
        // The new file begins inside the chapter that was running at the split.
        if (const JVChapterPtr running = previous->chapterManager().lastChapter()) {
            // A new chapter object is made, so later edits in one document do not reach into the
            // other. An "Interview" that began at 1:10:00 in the old file opens the new one at 0,
            // with its title, link and enabled state kept and the present moment as its real date.
            const JVChapterPtr carried = JVChapter::create();
            carried->setTitle(running->title());
            carried->setLink(running->link());
            carried->setEnabled(running->enabled());
            carried->setTimeStamp(0.0);
            carried->setRealDate(PlistDate::now());
            next->addChapter(carried);
        }
    }
    if (JVChapterDocumentWindow *window = m_documentController->windowForDocument(next.get()))
        window->show();
    updateRecorderStatus();
    return next;
}

void JVApplication::applyGlobalHotkeysSetting()
{
    if (!JVSettingsManager::globalHotkeys()) {
        // The controller goes before the registry is emptied, the same order as in the destructor.
        // When the setting is on and a controller already exists, neither branch runs and it is
        // kept.
        m_hotkeyController.reset();
        HotkeyRegistry::shared().unregisterAll();
    } else if (!m_hotkeyController) {
        m_hotkeyController = std::make_unique<JVHotkeyController>(this);
    }
}

void JVApplication::remoteControllerReceivedAction(JVRemoteController *controller,
                                                   const QString &action)
{
    // The shared pointer keeps the document alive until the end of this method, even if the
    // command lets go of it elsewhere.
    const std::shared_ptr<JVChapterDocument> document = currentOrLastDocument();
    if (!document)
        return;
    // This scope and the next one last until the method returns, so they span the command, the
    // status push and the resumed typing. A call without a controller counts as having waited 0.
    const JVDesktopDialogs::RemoteCommandScope remote(*m_dialogs);
    const JVChapterDocument::WaitedCommand waited(*document,
                                                  controller ? controller->actionWaited() : 0.0);
    // A stream of commands is answered between repaints, not after each.
    JVRepaintPacer::holdForCommand();
    // An unknown identifier runs no command, yet the status is still pushed below, so the sender
    // hears back either way.
    if (const JVRemoteAction *remoteAction = JVRemoteActions::forIdentifier(action))
        (document.get()->*remoteAction->command)();
    // The command's status goes out before anything else runs.
    if (m_oscController)
        m_oscController->flushStatusPush();
    // Looked up after the command has run and checked for null, because the document may have no
    // window.
    if (JVChapterDocumentWindow *window = m_documentController->windowForDocument(document.get()))
        window->resumeInterruptedTyping();
}

void JVApplication::userNotificationReplied(const QVariantMap &userInfo, const QString &text)
{
    // The reply carries just the chapter's id, so all open documents are searched and the first
    // match takes the text as its title. If the chapter or its document is gone by then, the reply
    // is dropped.
    const QString uuid = userInfo.value(QStringLiteral("ChapterUUID")).toString();
    for (const auto &document : m_documentController->documents()) {
        if (const JVChapterPtr chapter = document->chapterManager().chapterWithUUID(uuid)) {
            document->setChapterTitle(chapter, text);
            return;
        }
    }
}

void JVApplication::exportItemClicked(int tag)
{
    // The tag is a position in this list, as buildMenus numbered it, so the order must be the same
    // at both times. A position outside the list does nothing.
    const QList<JVExporter::Class> exporters = JVExporter::allExporters();
    if (tag < 0 || tag >= exporters.size())
        return;
    // Export uses the current document, whereas import and the audio file use the document of the
    // window whose menu was chosen. Committing first puts a title still being typed into the
    // export.
    const std::shared_ptr<JVChapterDocument> document = currentOrLastDocument();
    if (document)
        document->commitPendingEdits();
    exporters.at(tag).create()->exportChapters(document, *m_dialogs);
}

void JVApplication::importChaptersItemClicked(JVChapterDocument &document)
{
    document.commitPendingEdits();
    if (const auto choice = m_dialogs->chooseChapterFileToImport())
        importChaptersFromFile(document, choice->path, choice->asTemplates);
}

bool JVApplication::importChaptersFromFile(JVChapterDocument &document,
                                           const QString &path,
                                           bool asTemplates)
{
    QString error;
    // Reading the file and asking the document whether it can take that many chapters both come
    // before the first change, so a refused import leaves the document as it was.
    const auto imported = JVChapterImport::importFile(path, &error);
    if (!imported) {
        JVDocumentEnvironment::current().runAlert(tr("The chapters could not be imported."), error);
        return false;
    }
    if (const QString refusal = document.refusalToTake(imported->chapters.size());
        !refusal.isEmpty()) {
        JVDocumentEnvironment::current().runAlert(tr("The chapters could not be imported."),
                                                  refusal);
        return false;
    }
    if (asTemplates)
        document.importTemplates(imported->chapters);
    else
        document.importChapters(imported->chapters);
    return true;
}

void JVApplication::audioFileItemClicked(JVChapterDocument &document)
{
    document.commitPendingEdits();
    const QString path = m_dialogs->chooseAudioFileForChapters();
    if (!path.isEmpty())
        writeChaptersIntoAudioFile(document, path);
}

bool JVApplication::writeChaptersIntoAudioFile(JVChapterDocument &document, const QString &path)
{
    QString error;
    // Disabled chapters are left out here. The marks are made from the manager's present state, so
    // the caller must have committed pending edits, as audioFileItemClicked does.
    const QList<JVChapterMark> marks =
        JVChapterMark::enabledMarks(document.chapterManager().allChapters());
    if (!JVAudioChapters::writeChapters(path, marks, QString(), &error)) {
        JVDocumentEnvironment::current().runAlert(
            tr("The chapters could not be written into the audio file."), error);
        return false;
    }
    return true;
}

void JVApplication::openPreferences()
{
    // The window is built on first use and then shown again, so the panes are not rebuilt on each
    // opening.
    if (!m_prefsController) {
        auto *shortcuts = new JVShortcutPrefsViewController;
        shortcuts->addRemoteSection(new JVOSCPreferencesWidget(m_oscController.get()));
        m_prefsController =
            new JVPreferencesWindow({new JVGeneralPrefsViewController,
                                     shortcuts,
                                     new JVRecorderPreferencesPane(m_recorderFollower.get()),
                                     JVPreferencesWindow::FlexibleSpace,
                                     new JVAboutViewController});
    }
    m_prefsController->makeKeyAndOrderFront();
}

void JVApplication::openAboutView()
{
    openPreferences();
    // Positions count from 0 in the list given to JVPreferencesWindow, the flexible space
    // included: general 0, shortcuts 1, recorder 2, space 3, about 4. A pane added before the last
    // one changes this number.
    m_prefsController->selectPaneAtIndex(4);
}

void JVApplication::setupHotkeys()
{
    // What the host set wins; a default that the host gave to another command steps aside, so
    // that no key is ever ambiguous (Qt would then run neither).
    QList<QKeySequence> hostKeys;
    // All host keys are gathered before the first item is set, since a key may belong to a command
    // later in the list. If the host gives Ctrl+R to the add command, tag 1 loses its default and
    // is left without a key, and tag 2 gets Ctrl+R.
    for (const JVRemoteAction &action : JVRemoteActions::all()) {
        if (const auto combo = JVSettingsManager::keyComboForKey(action.settingsKey)) {
            if (const auto sequence = JVKeyCombo::keySequence(*combo))
                hostKeys.append(*sequence);
        }
    }
    auto freeOfHostKeys = [&](QList<QKeySequence> keys) {
        keys.removeIf([&](const QKeySequence &key) { return hostKeys.contains(key); });
        return keys;
    };
    for (const WindowMenus &menus : std::as_const(m_menus)) {
        if (!menus.chapterMenu || !menus.window)
            continue;
        QTableView *table = menus.window->tableView();
        for (QAction *item : menus.chapterMenu->actions()) {
            const int tag = item->data().toInt();
            // The blank chapter item has no data, which reads as 0. It is skipped here and gets
            // its keys after the loop.
            const JVRemoteAction *action = JVRemoteActions::forMenuTag(tag);
            if (!action)
                continue;
            const auto combo = JVSettingsManager::keyComboForKey(action->settingsKey);
            QList<QKeySequence> keys;
            if (!combo) {
                keys = freeOfHostKeys(defaultChapterKeys(tag));
            } else if (const auto sequence = JVKeyCombo::keySequence(*combo)) {
                // A key set by the host replaces the whole default list. Setting one for the add
                // command therefore also ends Ctrl+Enter on the number pad.
                keys = {*sequence};
            } else {
                // The stored combination has no form as a Qt key sequence, so the item keeps the
                // keys and context it had.
                continue;
            }
            // Delete removes the selected chapter only from the chapter table, and never while
            // a cell is being edited there (the editor has the focus then) or a template is.
            const bool tableOnly = keys.contains(QKeySequence(Qt::Key_Delete));
            // Qt runs a WidgetShortcut when a widget the action was added to has the focus, so the
            // context and addAction belong together. When the host later picks another key, the
            // other branch takes the action off the table and opens it to the window again. A
            // Delete the host gave to some other command is limited in the same way.
            item->setShortcutContext(tableOnly ? Qt::WidgetShortcut : Qt::WindowShortcut);
            if (tableOnly)
                table->addAction(item);
            else
                table->removeAction(item);
            item->setShortcuts(keys);
        }
        if (menus.blankChapterItem)
            menus.blankChapterItem->setShortcuts(freeOfHostKeys(kBlankChapterKeys));
        // The tool tips read the keys from the menu items, so this has to follow the assignments
        // above.
        showShortcutsInToolTips(menus);
    }
}

void JVApplication::showShortcutsInToolTips(const WindowMenus &menus)
{
    JVChapterDocumentWindow *window = menus.window;
    // The caller has checked that the menu and the window exist. A tag without an item gives null,
    // and the tool tip then gets an empty key.
    auto chapterItem = [&](int tag) -> QAction * {
        for (QAction *item : menus.chapterMenu->actions()) {
            if (item->data().toInt() == tag && JVRemoteActions::forMenuTag(tag))
                return item;
        }
        return nullptr;
    };
    const std::pair<QAction *, QAction *> pairs[] = {
        {window->recordAction(), chapterItem(1)},
        {window->addAction(), chapterItem(2)},
        {window->removeAction(), chapterItem(3)},
        {window->blankChapterAction(), menus.blankChapterItem},
        {window->drawerAction(), menus.drawerItem},
        {window->compactAction(), menus.compactItem},
    };
    // shortcut() is the first key of an item's list, so with the defaults the add button names
    // Ctrl+Return and not the number pad variant.
    for (const auto &[toolbarItem, menuItem] : pairs) {
        JVChapterDocumentWindow::showShortcutInToolTip(
            toolbarItem, menuItem ? menuItem->shortcut() : QKeySequence());
    }
}

void JVApplication::updateAbsoluteTime()
{
    const bool absolute = JVSettingsManager::showAbsoluteTime();
    for (const WindowMenus &menus : std::as_const(m_menus)) {
        if (!menus.absoluteTimeItem)
            continue;
        // Clicking a checkable item flips its own mark in that window alone. Setting it from the
        // stored value puts all windows in step. The mark shows the present state, while the text
        // names what a click does next.
        menus.absoluteTimeItem->setChecked(absolute);
        menus.absoluteTimeItem->setText(absolute ? tr("Show &Relative Time")
                                                 : tr("Show &Absolute Time"));
    }
}

bool JVApplication::notify(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Shortcut && m_dialogs && m_optionKeyHeld) {
        // A command's own key may hold Alt (the host gave New Chapter Ctrl+Alt+N): then the Alt
        // is part of that key, not Add with Alt held.
        m_dialogs->setOptionKeyHeld(false);
        const bool result = QApplication::notify(receiver, event);
        // Only the copy in m_dialogs was switched off, so the add buttons did not change for the
        // length of the command. m_optionKeyHeld is read again here because a dialog run by the
        // command may have seen Alt go up or down.
        m_dialogs->setOptionKeyHeld(m_optionKeyHeld);
        return result;
    }
    const bool result = QApplication::notify(receiver, event);
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && m_dialogs &&
        receiver->isWidgetType()) {
        // For the Alt key itself the press or release decides, while for other keys the modifier
        // flag does. Alt down gives true, N with Alt still down gives true, Alt up gives false. An
        // Alt press that was missed is thus made good by the next key.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool held = key->key() == Qt::Key_Alt || key->key() == Qt::Key_AltGr
                              ? type == QEvent::KeyPress
                              : key->modifiers().testFlag(Qt::AltModifier);
        setOptionKeyHeld(held);
    } else if (type == QEvent::ApplicationStateChange &&
               applicationState() != Qt::ApplicationActive) {
        // A key released while another program has the focus never reaches us.
        setOptionKeyHeld(false);
    }
    return result;
}

void JVApplication::setOptionKeyHeld(bool held)
{
    // Key repeats, and one event passed on from a widget to its parents, arrive here many times
    // with the same state. This return keeps them from updating every document again.
    if (!m_dialogs || m_optionKeyHeld == held)
        return;
    m_optionKeyHeld = held;
    m_dialogs->setOptionKeyHeld(held);
    // The add item follows the Alt key at once, with no other input.
    if (m_documentController) {
        for (const auto &document : m_documentController->documents())
            document->updateAddButton();
    }
}

void JVApplication::fillRecentMenu(QMenu *menu)
{
    // Filled anew each time the menu opens, so documents opened since then appear and the numbers
    // match the present order.
    menu->clear();
    const QStringList recent = m_documentController->recentDocuments();
    int number = 0;
    for (const QString &path : recent) {
        // Numbered for the keyboard: 1 to 9, then 0.
        QString name = QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The tenth entry gets 10 % 10 = 0, and from the eleventh on there is no number. "A&B" in
        // first place becomes "&1 A&&B". The name is inserted last, so a "%1" in a file name is
        // not taken for a placeholder.
        if (++number <= 10)
            name = QStringLiteral("&%1 %2").arg(number % 10).arg(name);
        // The path is captured by value, since the list it comes from ends with this method and
        // the click comes later.
        menu->addAction(name, this, [this, path] { m_documentController->openDocument(path); })
            ->setToolTip(path);
    }
    if (!recent.isEmpty())
        menu->addSeparator();
    QAction *clear = menu->addAction(
        tr("&Clear Menu"), this, [this] { m_documentController->clearRecentDocuments(); });
    clear->setEnabled(!recent.isEmpty());
}

// Runs for each new document window and wires its menus to that window's document. The lambdas
// keep the plain document pointer, so the menus must not outlive the document. Entries such as New
// and Quit go to the application, and the others act on this document or window even when another
// is current.
void JVApplication::buildMenus(JVChapterDocumentWindow *window)
{
    JVChapterDocument *document = window->document().get();
    QMenuBar *bar = window->menuBar();
    // UniqueConnection stops a second window of the same document from doubling the signal. Qt
    // supports it for member functions but not for lambdas, so the handlers have to stay methods.
    connect(document,
            &JVChapterDocument::statusChanged,
            this,
            &JVApplication::informControllersOfDocumentChange,
            Qt::UniqueConnection);
    connect(document,
            &JVChapterDocument::statusSettled,
            this,
            &JVApplication::informControllersOfSettledStatus,
            Qt::UniqueConnection);
    informControllersOfDocumentChange();
    if (m_recorderFollower) {
        // updateRecorderStatus runs when something changes, so a new document is given the present
        // status here instead of waiting for the next change.
        document->setRecorderStatus(m_recorderFollower->statusFor(document));
    }
    connect(window, &JVChapterDocumentWindow::pauseAndQuitRequested, this, [this] {
        pauseAllAndTerminate();
    });

    QMenu *file = bar->addMenu(tr("&File"));
    file->addAction(tr("&New"), this, [this] { m_documentController->newDocument(); })
        ->setShortcuts(standardKeys(QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N)));
    file->addAction(
            tr("&Open\u2026"), this, [this] { m_documentController->openDocumentsFromDialog(); })
        ->setShortcuts(standardKeys(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    QMenu *recent = file->addMenu(tr("Open &Recent"));
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(recent); });
    file->addSeparator();
    file->addAction(tr("&Close"), window, &QWidget::close)
        ->setShortcuts(standardKeys(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W)));
    file->addAction(
            tr("&Save"), this, [this, document] { m_documentController->saveDocument(*document); })
        ->setShortcuts(standardKeys(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
    file->addAction(tr("Save &As\u2026"),
                    this,
                    [this, document] { m_documentController->saveDocumentAs(*document); })
        ->setShortcuts(
            standardKeys(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)));
    QAction *revert = file->addAction(tr("Re&vert to Saved"), this, [this, document] {
        m_documentController->revertDocumentToSaved(*document);
    });
    // The state is worked out as the menu opens. The item has no shortcut, so it need not be kept
    // up to date in between.
    connect(file, &QMenu::aboutToShow, revert, [revert, document] {
        revert->setEnabled(!document->filePath().isEmpty() && !document->isRecording());
    });
    file->addAction(tr("&Import Chapters\u2026"), this, [this, document] {
        importChaptersItemClicked(*document);
    });
    QMenu *exportMenu = file->addMenu(tr("&Export"));
    const QList<JVExporter::Class> exporters = JVExporter::allExporters();
    // Shared by the loop and the audio file item after it, so no two entries of this menu get the
    // same letter.
    QString takenKeys;
    for (int i = 0; i < exporters.size(); ++i) {
        // A line is drawn where two neighbours differ in section. Exporters of one section must
        // therefore stand together in the list, or the section would appear in pieces.
        if (i > 0 && exporters.at(i).menuSection != exporters.at(i - 1).menuSection)
            exportMenu->addSeparator();
        QString name = exporters.at(i).name;
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *item =
            exportMenu->addAction(withAccessKey(name, takenKeys) + QStringLiteral("\u2026"),
                                  this,
                                  [this, i] { exportItemClicked(i); });
        item->setData(i);
    }
    exportMenu->addSeparator();
    exportMenu->addAction(withAccessKey(tr("Chapters into Audio File"), takenKeys) +
                              QStringLiteral("\u2026"),
                          this,
                          [this, document] { audioFileItemClicked(*document); });
    file->addSeparator();
    file->addAction(tr("&Preferences\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this, [this] {
        openPreferences();
    });
    file->addSeparator();
    QAction *quitAction = file->addAction(tr("&Quit"), this, [this] { terminate(); });
    quitAction->setShortcuts(standardKeys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    // On macOS this role moves the item into the application menu, whatever its translated text.
    quitAction->setMenuRole(QAction::QuitRole);

    QMenu *edit = bar->addMenu(tr("&Edit"));
    QAction *undo = edit->addAction(tr("&Undo"), this, [document] { document->undo(); });
    undo->setShortcuts(standardKeys(QKeySequence::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z)));
    QAction *redo = edit->addAction(tr("&Redo"), this, [document] { document->redo(); });
    redo->setShortcuts(
        standardKeys(QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    connect(edit, &QMenu::aboutToShow, edit, [undo, redo, document, window] {
        UndoManager &manager = document->undoManager();
        // Undo and Redo hand in an open cell's typing first, as a step of its own: Undo then
        // takes back the typing, and nothing is left to redo.
        const QString typed = window->pendingEditStepName();
        // With typing open, Undo is offered even when the manager has nothing to undo, and Redo is
        // not offered even when it has something to redo.
        const bool canUndo = !typed.isEmpty() || manager.canUndo();
        const bool canRedo = typed.isEmpty() && manager.canRedo();
        undo->setEnabled(canUndo);
        redo->setEnabled(canRedo);
        undo->setText(canUndo
                          ? tr("&Undo %1").arg(typed.isEmpty() ? manager.undoActionName() : typed)
                          : tr("&Undo"));
        redo->setText(canRedo ? tr("&Redo %1").arg(manager.redoActionName()) : tr("&Redo"));
    });
    // A disabled item takes its key with it: once the menu is gone, the keys act again and
    // do nothing when there is nothing to undo or redo.
    connect(edit, &QMenu::aboutToHide, edit, [undo, redo] {
        undo->setEnabled(true);
        redo->setEnabled(true);
    });
    edit->addSeparator();
    edit->addAction(tr("&Move Chapters\u2026"), this, [document] { document->moveChapters(); });
    QAction *editTitle =
        edit->addAction(tr("Edit &Title"), QKeySequence(Qt::CTRL | Qt::Key_E), this, [document] {
            document->editCurrentTitle();
        });
    QAction *editLink = edit->addAction(tr("Edit &Link"),
                                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                                        this,
                                        [document] { document->editCurrentLink(); });

    QMenu *chapters = bar->addMenu(tr("&Chapters"));
    chapters->menuAction()->setData(kChapterMenuTag);
    QList<QAction *> chapterItems;
    QAction *addItem = nullptr;
    QAction *removeItem = nullptr;
    QAction *blank = nullptr;
    for (const JVRemoteAction &action : JVRemoteActions::all()) {
        // The lambda keeps a reference to the entry itself, so the entries of
        // JVRemoteActions::all() must stay in place as long as the menus exist.
        QAction *item = chapters->addAction(action.translatedMenuTitle(),
                                            this,
                                            [document, &action] { (document->*action.command)(); });
        item->setData(JVRemoteActions::menuTag(action));
        // Key equivalents also work while the templates drawer has the focus.
        item->setShortcutContext(Qt::WindowShortcut);
        chapterItems.append(item);
        // The add and remove items are recognised by the method they call, so reordering the
        // actions or renaming their titles does not matter here.
        if (action.command == &JVChapterDocument::addChapterAtCurrentTime) {
            addItem = item;
            // The blank chapter follows the add command it is a variant of.
            blank = chapters->addAction(tr("New &Blank Chapter"), this, [document] {
                document->addBlankChapterAtCurrentTime();
            });
            blank->setShortcutContext(Qt::WindowShortcut);
            chapterItems.append(blank);
        } else if (action.command == &JVChapterDocument::removeSelectedChapter) {
            removeItem = item;
        }
    }
    // Items that cannot act are disabled, in the menu and for their keys.
    auto validateChapterItems = [document, addItem, blank, removeItem] {
        // Adding a chapter, blank or not, needs a running recording, and removing one needs a
        // selected row. The remaining items are left as they are; the recording item in particular
        // has to work in both states.
        const bool recording = document->isRecording();
        for (QAction *item : {addItem, blank}) {
            if (item)
                item->setEnabled(recording);
        }
        if (removeItem)
            removeItem->setEnabled(document->selectedRow() >= 0);
    };
    // A disabled item also ignores its key, so checking when the menu opens would not be enough:
    // after a recording starts, the add key must work without the menu having been opened.
    connect(document, &JVChapterDocument::recordingChanged, chapters, validateChapterItems);
    connect(document->chapterSelection(),
            &QItemSelectionModel::selectionChanged,
            chapters,
            validateChapterItems);
    // The selection goes with the last row without a selection change being announced.
    connect(
        document->chapterModel(), &QAbstractItemModel::rowsRemoved, chapters, validateChapterItems);
    connect(
        document->chapterModel(), &QAbstractItemModel::modelReset, chapters, validateChapterItems);
    connect(chapters, &QMenu::aboutToShow, chapters, validateChapterItems);
    validateChapterItems();

    // What the drawer's buttons do, and a way into the drawer, for a host without a mouse.
    QMenu *templates = bar->addMenu(tr("&Templates"));
    templates->addAction(tr("&Add Template"), window, &JVChapterDocumentWindow::addTemplate);
    QAction *removeTemplate = templates->addAction(
        tr("&Remove Selected Template"), window, &JVChapterDocumentWindow::removeSelectedTemplate);
    QAction *importTemplates =
        templates->addAction(tr("&Import Running Order from Clipboard"),
                             window,
                             &JVChapterDocumentWindow::importTemplatesFromClipboard);
    templates->addSeparator();
    // Tab stays with the cells of a table: F6 goes from one table to the other.
    QAction *otherTable = templates->addAction(tr("&Go to Templates"),
                                               QKeySequence(Qt::Key_F6),
                                               window,
                                               &JVChapterDocumentWindow::focusOtherTable);
    auto validateTemplateItems = [window, removeTemplate, importTemplates, otherTable] {
        removeTemplate->setEnabled(window->canRemoveTemplate());
        importTemplates->setEnabled(window->canImportTemplatesFromClipboard());
        otherTable->setText(window->templatesHaveFocus() ? tr("&Go to Chapters")
                                                         : tr("&Go to Templates"));
    };
    // Checked as the menu opens only: reading the clipboard may wait for the program that holds
    // it.
    connect(templates, &QMenu::aboutToShow, templates, validateTemplateItems);

    QMenu *view = bar->addMenu(tr("&View"));
    // The click does not set the other windows itself. The document changes the setting, and its
    // signal leads to updateAbsoluteTime, which sets the mark and text in all of them.
    QAction *absolute = view->addAction(
        tr("Show &Absolute Time"), this, [document] { document->toggleAbsoluteTime(); });
    absolute->setCheckable(true);
    QAction *drawer = view->addAction(tr("Show or Hide &Templates"),
                                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
                                      window,
                                      &JVChapterDocumentWindow::toggleDrawer);
    QAction *compact = view->addAction(tr("&Compact Mode"));
    compact->setCheckable(true);
    compact->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    compact->setShortcutContext(Qt::WindowShortcut);
    // triggered comes from the user, not from setChecked, so the connection back from
    // compactModeChanged updates the mark without calling setCompactMode a second time.
    connect(compact, &QAction::triggered, window, &JVChapterDocumentWindow::setCompactMode);
    connect(window, &JVChapterDocumentWindow::compactModeChanged, compact, &QAction::setChecked);
    // The compact window takes the chapter keys along, those that type a title or link there,
    // Undo and Redo for a slip in the show, and the key that leaves it.
    chapterItems.removeAll(removeItem);
    window->setCompactWindowActions(chapterItems +
                                    QList<QAction *>{editTitle, editLink, undo, redo, compact});

    QMenu *help = bar->addMenu(tr("&Help"));
    help->addAction(tr("&About Jelvane"), this, [this] { openAboutView(); })
        ->setMenuRole(QAction::AboutRole);

    // Entries of closed windows are cleared out here, when the next window is built. Until then
    // the loops over m_menus have to skip the null pointers they hold.
    m_menus.removeIf([](const WindowMenus &menus) { return !menus.window; });
    m_menus.append({window, chapters, absolute, blank, drawer, compact});
    // A problem found before this window existed was announced to the older windows alone, so the
    // new one is told now.
    if (m_oscController)
        window->showReceivingProblem(m_oscController->receivingProblem());
    // Both calls go through m_menus, so the new entry has to be in it first. For the older windows
    // they set the same values again.
    setupHotkeys();
    updateAbsoluteTime();
}
