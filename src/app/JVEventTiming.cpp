// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVEventTiming.h"

#include "views/JVChapterDocumentWindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QMetaEnum>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QWindow>
// Header-only: gives back the spontaneous flag that QCoreApplication::sendEvent clears.
#include <QtTest/qtestspontaneevent.h>

#include <time.h>
#include <unistd.h>

#include <memory>

// Measures how long each outermost event on the main thread takes, by hooking Qt's event-notify
// callback and sending the event a second time from inside it. The second send comes back through
// the same callback one level deeper, where it is declined so that Qt delivers it normally. Paint
// events seen at that deeper level leave notes in members, which the outer level reads and clears
// once the send returns. Those members have no lock and rely on the thread check in the callback.
Q_LOGGING_CATEGORY(lcTiming, "jelvane.timing", QtWarningMsg)

namespace {

constexpr std::chrono::microseconds kReportAnyKindFrom{50};

bool alwaysReported(int type)
{
    switch (type) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Expose:
    case QEvent::Wheel:
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::MetaCall:
        return true;
    default:
        return false;
    }
}

// Types without an enumerator, such as application-registered ones, have no key and are printed as
// their number: 1001 gives "1001".
QByteArray typeName(int type)
{
    const char *key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QByteArray(key) : QByteArray::number(type);
}

// Seconds the process has been running, from the kernel's start time (in clock ticks since
// boot); 0 when /proc cannot tell.
double secondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces; fields count from after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0.0;
    // Skipping the parenthesis and the space makes index 0 field 3, so field 22 sits at 22 - 3 =
    // 19.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line, starttime, is the 20th after the name.
    constexpr qsizetype kStartTime = 19;
    if (fields.size() <= kStartTime)
        return 0.0;
    bool ok = false;
    const double ticks = fields.at(kStartTime).toDouble(&ok);
    const long hz = sysconf(_SC_CLK_TCK);
    // The boot-time clock includes time spent suspended, as the kernel's start time does; a
    // monotonic clock would come out short after a suspend.
    timespec now{};
    if (!ok || hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0.0;
    // With 100 ticks a second, a start at tick 500000 is 5000 s after boot; if the clock now reads
    // 5000.25, the result is 0.25.
    const double seconds = now.tv_sec + now.tv_nsec / 1e9 - ticks / double(hz);
    return seconds > 0 ? seconds : 0.0;
}

} // namespace

JVEventTiming *JVEventTiming::s_instance = nullptr;

void JVEventTiming::install()
{
    // The category is checked only here, so enabling it later has no effect unless install() is
    // called again. A repeated call after success does nothing, which keeps the callback
    // registered once.
    if (s_instance || !lcTiming().isDebugEnabled())
        return;
    // Lives until exit: events keep coming while the application object goes away.
    static std::unique_ptr<JVEventTiming> instance(new JVEventTiming);
    // Set before registering, because the callback declines every event while this is null.
    s_instance = instance.get();
    QInternal::registerCallback(QInternal::EventNotifyCallback, &JVEventTiming::eventNotified);
}

JVEventTiming::JVEventTiming()
    : m_mainThread(QThread::currentThread())
{
    // The steady clock has its own epoch, so the process age is subtracted from its current
    // reading. If the age is unknown (0), times count from this construction instead.
    const auto running = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(secondsSinceProcessStart()));
    m_processStart = Clock::now() - running;
}

JVEventTiming::~JVEventTiming()
{
    QInternal::unregisterCallback(QInternal::EventNotifyCallback, &JVEventTiming::eventNotified);
    s_instance = nullptr;
}

// Qt calls this before it delivers any sent event; answering true means the event was
// delivered here, with the result in data[2].
bool JVEventTiming::eventNotified(void **data)
{
    JVEventTiming *self = s_instance;
    if (!self || QThread::currentThread() != self->m_mainThread)
        return false;
    return self->dispatch(static_cast<QObject *>(data[0]),
                          static_cast<QEvent *>(data[1]),
                          static_cast<bool *>(data[2]));
}

bool JVEventTiming::dispatch(QObject *receiver, QEvent *event, bool *result)
{
    if (!receiver || !event)
        return false;
    // Covers the event sent again below as well as whatever its handlers send; returning false
    // leaves delivery to Qt.
    if (m_depth > 0) {
        noteNestedEvent(receiver, event);
        return false;
    }

    // Named before delivery: the receiver may be gone after it.
    const int type = event->type();
    // Done before the clock starts, so the cost of building the text is not measured.
    const QByteArray receiverText = describe(receiver);
    // Delivered through Qt's own path once more, so that only its end needs catching here.
    m_resent = event;
    // Must be read before sendEvent, which clears the flag.
    m_resentSpontaneous = event->spontaneous();
    ++m_depth;
    const Clock::time_point start = Clock::now();
    // Lowers the depth even if a handler throws; a depth stuck above zero would make every later
    // event look nested and end the timing.
    struct Leave
    {
        int &depth;
        ~Leave() { --depth; }
    };
    {
        const Leave leave{m_depth};
        *result = QCoreApplication::sendEvent(receiver, event);
    }
    const Clock::time_point end = Clock::now();
    // A dispatch of another kind that took 49 us is dropped unless it painted something; one of
    // exactly 50 us is written.
    if (alwaysReported(type) || !m_paintedWindow.isEmpty() || end - start >= kReportAnyKindFrom)
        writeDispatch(receiverText, type, start, end);
    m_paintedWindow.clear();
    // The guarded pointer becomes null if the window was destroyed during the dispatch, and then
    // no line is written.
    if (m_firstPaintWindow) {
        qCDebug(lcTiming).noquote().nospace()
            << "first-paint widget=" << m_firstPaintWindow->metaObject()->className()
            << " rows=" << m_firstPaintRows
            << " ms=" << QString::number(msSinceProcessStart(end), 'f', 3);
        m_firstPaintWindow.clear();
    }
    return true;
}

void JVEventTiming::noteNestedEvent(QObject *receiver, QEvent *event)
{
    // Only the address is compared, so the match is dropped after its first use: a later event
    // allocated at the same address must not be taken for this one. The flag is restored here
    // because sendEvent has already cleared it and delivery has not yet begun.
    if (event == m_resent) {
        if (m_resentSpontaneous)
            QSpontaneKeyEvent::setSpontaneous(event);
        m_resent = nullptr;
        return;
    }
    if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
        // The class name is copied as text, so it stays usable if the window is gone by the time
        // the line is written.
        if (m_paintedWindow.isEmpty())
            m_paintedWindow = static_cast<QWidget *>(receiver)->window()->metaObject()->className();
        notePaint(static_cast<QWidget *>(receiver));
    }
}

void JVEventTiming::notePaint(QWidget *widget)
{
    auto *window = qobject_cast<JVChapterDocumentWindow *>(widget->window());
    if (!window)
        return;
    QTableView *table = window->tableView();
    // A table view's contents are painted on its viewport, so paints of headers and other children
    // do not count.
    if (!table || table->viewport() != widget)
        return;
    // Destroyed tables leave null entries; removing them keeps the list from growing. A new table
    // at a reused address still counts as unpainted, since the old pointer was nulled.
    m_paintedTables.removeAll(nullptr);
    if (m_paintedTables.contains(table))
        return;
    m_paintedTables.append(table);
    m_firstPaintWindow = window;
    m_firstPaintRows = table->model() ? table->model()->rowCount() : 0;
}

QByteArray JVEventTiming::describe(QObject *receiver)
{
    QByteArray text = receiver->metaObject()->className();
    // The interval helps tell apart timers that share a class name.
    if (const auto *timer = qobject_cast<QTimer *>(receiver)) {
        text += " interval=" + QByteArray::number(timer->interval());
    } else if (receiver->isWindowType()) {
        // A widget's window is Qt's private QWidgetWindow: name the widget it shows.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == receiver) {
                text += " widget=";
                text += widget->metaObject()->className();
                break;
            }
        }
    }
    return text;
}

void JVEventTiming::writeDispatch(const QByteArray &receiver,
                                  int type,
                                  Clock::time_point start,
                                  Clock::time_point end)
{
    QByteArray line = "dispatch type=" + typeName(type) + " receiver=" + receiver;
    if (!m_paintedWindow.isEmpty())
        line += " painted=" + m_paintedWindow;
    // Truncated to whole microseconds: 42.9 is written as 42.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
    line += " us=" + QByteArray::number(qint64(us));
    line += " at=" + QByteArray::number(msSinceProcessStart(start), 'f', 3);
    // Passed as an argument, not as the format, so a percent sign in the text is printed as it is.
    qCDebug(lcTiming, "%s", line.constData());
}

double JVEventTiming::msSinceProcessStart(Clock::time_point at) const
{
    // The floating-point duration keeps the fraction: 1.234567 s after the start gives 1234.567.
    return std::chrono::duration<double, std::milli>(at - m_processStart).count();
}
