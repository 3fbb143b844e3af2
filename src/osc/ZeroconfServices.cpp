// SPDX-License-Identifier: GPL-3.0-or-later
#include "osc/ZeroconfServices.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <functional>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Avahi");
const QString kServerInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString kGroupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
const QString kBrowserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

// Avahi's constants (avahi-common/defs.h).
constexpr int kIfaceUnspec = -1;
// Minus one leaves the protocol open: the browser asks for both IPv4 and IPv6, and resolve() falls
// back to it when a request for an IPv4 address fails.
constexpr int kProtoUnspec = -1;
constexpr int kProtoInet = 0;
constexpr int kServerRegistering = 1;
constexpr int kServerRunning = 2;
constexpr int kServerCollision = 3;
constexpr int kServerFailure = 4;
constexpr int kGroupRegistering = 1;
constexpr int kGroupEstablished = 2;
constexpr int kGroupCollision = 3;
constexpr int kGroupFailure = 4;
// A single bit in the flags of ItemNew, so it is tested with a mask: flags of 20 (16 + 4) still
// count as our own.
constexpr uint kLookupResultOurOwn = 16;

// The line break keeps the parts apart. Without it, the name "ab" with type "c" and the name "a"
// with type "bc" would share one key.
QString serviceKey(const QString &name, const QString &type, const QString &domain)
{
    return name + QLatin1Char('\n') + type + QLatin1Char('\n') + domain;
}

} // namespace

ZeroconfServices::ZeroconfServices(QString type, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_type(std::move(type))
{
    // AddService passes its TXT records as a list of byte arrays, which QtDBus can marshal only
    // once the type is registered.
    qDBusRegisterMetaType<QList<QByteArray>>();
    if (!m_bus.isConnected()) {
        // The state already starts as Unavailable, so no signal goes out. Without a watcher
        // m_daemonRunning stays false, and a later publish() only stores its values.
        setState(State::Unavailable);
        return;
    }
    m_watcher = new QDBusServiceWatcher(kService,
                                        m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { daemonAppeared(); });
    connect(
        m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { daemonVanished(); });

    // Subscribed before any browser exists: a browser reports what it has at once, before its
    // own path is known, and there is only the one browser of this type per connection.
    m_bus.connect(kService,
                  QStringLiteral("/"),
                  kServerInterface,
                  QStringLiteral("StateChanged"),
                  this,
                  SLOT(onServerStateChanged(int, QString)));
    // The empty path matches the signals of any object, because the group's path is not known
    // until EntryGroupNew answers. The slot takes the whole message so that it can compare the
    // path itself.
    m_bus.connect(kService,
                  QString(),
                  kGroupInterface,
                  QStringLiteral("StateChanged"),
                  this,
                  SLOT(onGroupStateChanged(QDBusMessage)));
    m_bus.connect(kService,
                  QString(),
                  kBrowserInterface,
                  QStringLiteral("ItemNew"),
                  this,
                  SLOT(onItemNew(QDBusMessage)));
    m_bus.connect(kService,
                  QString(),
                  kBrowserInterface,
                  QStringLiteral("ItemRemove"),
                  this,
                  SLOT(onItemRemove(QDBusMessage)));
    // The watcher reports only arrivals and departures, so a daemon that is already on the bus has
    // to be asked for. The subscriptions above come first, so that no change of state slips by in
    // between.
    daemonAppeared();
}

ZeroconfServices::~ZeroconfServices()
{
    // The daemon drops a client's services and browsers when it leaves the bus, but a shared
    // connection outlives this object.
    if (!m_groupPath.isEmpty()) {
        // NoBlock sends the call without waiting for an answer, so destruction does not hang on a
        // slow daemon.
        m_bus.call(QDBusMessage::createMethodCall(
                       kService, m_groupPath, kGroupInterface, QStringLiteral("Free")),
                   QDBus::NoBlock);
    }
}

namespace {

// Calls a method of the daemon without waiting; the handler runs only while the object lives
// and while nothing came or went since the call.
void callAsync(QObject *owner,
               const QDBusConnection &bus,
               const QString &path,
               const QString &interface,
               const QString &method,
               const QVariantList &arguments,
               std::function<void(const QDBusMessage &)> handler)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    // As a child of the owner, the watcher goes with it when no reply has come by then. The owner
    // is also the context of the connection, so the handler cannot run on a dead object.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    QObject::connect(watcher,
                     &QDBusPendingCallWatcher::finished,
                     owner,
                     [watcher, handler = std::move(handler)] {
                         // Deleted later, not here: the watcher is still emitting, and its
                         // deletion would destroy this lambda and the handler while they run.
                         watcher->deleteLater();
                         // Errors arrive the same way, as a reply of type ErrorMessage, which is
                         // why the handlers test the type before they read arguments.
                         handler(watcher->reply());
                     });
}

} // namespace

// Starts a new generation and asks for the server's state. m_daemonRunning turns true only with
// the answer, so state signals that come earlier are ignored; the answer carries the current state
// anyway.
void ZeroconfServices::daemonAppeared()
{
    // The handler keeps its own copy. If this is 5 and the daemon leaves and returns before the
    // reply, m_generation is 7 by then and the old reply is dropped.
    const quint64 generation = ++m_generation;
    callAsync(this,
              m_bus,
              QStringLiteral("/"),
              kServerInterface,
              QStringLiteral("GetState"),
              {},
              [this, generation](const QDBusMessage &reply) {
                  if (generation != m_generation)
                      return;
                  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                      m_daemonRunning = false;
                      setState(State::Unavailable);
                      return;
                  }
                  m_daemonRunning = true;
                  // The first state takes the same path as later signals, so startup needs no
                  // handling of its own.
                  onServerStateChanged(reply.arguments().constFirst().toInt(), QString());
              });
}

// Forgets what belonged to the departed daemon: group, browser and found services. The wanted
// name, the candidate and the port stay, so that serverRunning() can announce again when a daemon
// returns.
void ZeroconfServices::daemonVanished()
{
    ++m_generation;
    m_daemonRunning = false;
    m_browsing = false;
    m_groupPath.clear();
    m_groupPending = false;
    m_publishedName.clear();
    // Keys are collected first and reported after the map is cleared. A slot that calls services()
    // then sees the empty list, and no iterator is held while foreign code runs.
    QStringList lost;
    for (const Browsed &browsed : std::as_const(m_browsed)) {
        // An unresolved service was never reported by serviceFound, so its loss is not reported
        // either.
        if (browsed.resolved)
            lost << browsed.service.key;
    }
    m_browsed.clear();
    for (const QString &key : std::as_const(lost))
        emit serviceLost(key);
    setState(State::Unavailable);
}

void ZeroconfServices::onServerStateChanged(int state, const QString &error)
{
    // Set only by the answer to GetState; until then a signal may precede what this object knows
    // of the daemon.
    if (!m_daemonRunning)
        return;
    switch (state) {
    case kServerRunning:
        serverRunning();
        break;
    case kServerRegistering:
    case kServerCollision:
        // The host name is being (re)negotiated; services wait for it.
        resetGroup();
        // With port 0 there is nothing waiting to be announced, and the state stays as it was.
        if (m_port != 0)
            setState(State::Registering);
        break;
    case kServerFailure:
        // The answer to GetState brings no error text, so a failure found at startup uses the
        // fixed wording.
        setState(State::Failed, error.isEmpty() ? QStringLiteral("the daemon failed") : error);
        break;
    default:
        break;
    }
}

// Runs each time the server reaches its running state, which can happen again after a host name
// negotiation. The browser is made once, but the announcement is repeated because resetGroup()
// emptied the group meanwhile.
void ZeroconfServices::serverRunning()
{
    if (!m_browsing) {
        // Set before the reply, so that a second running state in the meantime does not create a
        // second browser.
        m_browsing = true;
        const quint64 generation = m_generation;
        callAsync(this,
                  m_bus,
                  QStringLiteral("/"),
                  kServerInterface,
                  QStringLiteral("ServiceBrowserNew"),
                  {kIfaceUnspec, kProtoUnspec, m_type, QString(), 0u},
                  [this, generation](const QDBusMessage &reply) {
                      // Success needs no action, as the items come through the subscribed signals.
                      // A failure clears the flag, and the next running state tries again.
                      if (generation == m_generation && reply.type() != QDBusMessage::ReplyMessage)
                          m_browsing = false;
                  });
    }
    announce();
}

void ZeroconfServices::publish(const QString &name, quint16 port)
{
    // An unchanged name keeps the alternative already won: with "Desk" wanted and "Desk #2" taken,
    // a new port is announced under "Desk #2" without another collision.
    if (name != m_wantedName)
        m_candidateName = name;
    m_wantedName = name;
    if (port == m_port && (m_state == State::Announced || m_state == State::Registering))
        return;
    // Stored even while no daemon runs; announce() then reports Unavailable, and serverRunning()
    // picks the value up later.
    m_port = port;
    announce();
}

// Brings the daemon's entry group in line with the stored name and port. An existing group is
// emptied and refilled; otherwise a group is requested and filled when its path arrives. The
// Announced state comes later, from onGroupStateChanged().
void ZeroconfServices::announce()
{
    if (!m_daemonRunning) {
        setState(State::Unavailable);
        return;
    }
    // Withdrawing empties the group but does not free it, so a later port can reuse the same path.
    if (m_port == 0 || m_wantedName.isEmpty()) {
        resetGroup();
        setState(State::Withdrawn);
        return;
    }
    if (m_candidateName.isEmpty())
        m_candidateName = m_wantedName;
    setState(State::Registering);
    // The outstanding EntryGroupNew reply will call addService(), which reads the name and port at
    // that moment, so changes made while waiting are included.
    if (m_groupPending)
        return;

    const quint64 generation = m_generation;
    auto addService = [this, generation] {
        // A reset or a newer attempt makes the replies to this one void: its Commit would
        // otherwise land on the entries of the next.
        const quint64 attempt = ++m_attempt;
        // If addService() makes m_attempt 8, a further announce() raises it to 9 in resetGroup()
        // and 10 in addService(), and replies that still hold 8 fail this test.
        auto current = [this, generation, attempt] {
            return generation == m_generation && attempt == m_attempt;
        };
        const QString path = m_groupPath;
        // The argument types must match the D-Bus signature. QVariant::fromValue keeps the port an
        // unsigned 16-bit number, where a plain conversion would make it an int and the call would
        // not match.
        callAsync(this,
                  m_bus,
                  path,
                  kGroupInterface,
                  QStringLiteral("AddService"),
                  {kIfaceUnspec,
                   // The receiving port listens on IPv4 only.
                   kProtoInet,
                   0u,
                   m_candidateName,
                   m_type,
                   QString(),
                   QString(),
                   QVariant::fromValue(m_port),
                   QVariant::fromValue(QList<QByteArray>())},
                  [this, current, path](const QDBusMessage &reply) {
                      if (!current())
                          return;
                      if (reply.type() != QDBusMessage::ReplyMessage) {
                          refused(reply);
                          return;
                      }
                      // Entries go out only on Commit, and it is sent only once AddService has
                      // been accepted, so one refusal is not handled twice.
                      callAsync(this,
                                m_bus,
                                path,
                                kGroupInterface,
                                QStringLiteral("Commit"),
                                {},
                                [this, current](const QDBusMessage &committed) {
                                    if (current() && committed.type() != QDBusMessage::ReplyMessage)
                                        refused(committed);
                                });
                  });
    };

    if (!m_groupPath.isEmpty()) {
        // Without the reset the new entry would join the old one in the group instead of replacing
        // it.
        resetGroup();
        addService();
        return;
    }
    m_groupPending = true;
    callAsync(this,
              m_bus,
              QStringLiteral("/"),
              kServerInterface,
              QStringLiteral("EntryGroupNew"),
              {},
              [this, generation, addService](const QDBusMessage &reply) {
                  // The pending flag is left alone here: daemonVanished() has cleared it, and by
                  // now it may stand for a newer request.
                  if (generation != m_generation)
                      return;
                  m_groupPending = false;
                  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                      setState(State::Failed, reply.errorMessage());
                      return;
                  }
                  m_groupPath =
                      qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
                  // The port may have been withdrawn while the group was being made. The path is
                  // kept for the next announcement.
                  if (m_port == 0)
                      return;
                  addService();
              });
}

void ZeroconfServices::resetGroup()
{
    m_publishedName.clear();
    // Counted even when there is no group, so that replies to earlier fillings are void in either
    // case.
    ++m_attempt;
    if (m_groupPath.isEmpty())
        return;
    // Messages to one destination arrive in order, so a following AddService finds it empty.
    QDBusMessage reset = QDBusMessage::createMethodCall(
        kService, m_groupPath, kGroupInterface, QStringLiteral("Reset"));
    m_bus.call(reset, QDBus::NoBlock);
}

void ZeroconfServices::onGroupStateChanged(const QDBusMessage &message)
{
    // The subscription covers all entry groups on this connection, and a shared connection may
    // carry those of other objects.
    if (message.path() != m_groupPath || m_groupPath.isEmpty() || message.arguments().isEmpty())
        return;
    const QVariantList args = message.arguments();
    switch (args.at(0).toInt()) {
    case kGroupEstablished:
        m_publishedName = m_candidateName;
        setState(State::Announced);
        break;
    case kGroupRegistering:
        setState(State::Registering);
        break;
    // A conflict on the network shows up only after Commit has succeeded; refused() deals with the
    // ones reported as a call's error.
    case kGroupCollision:
        takeAlternativeName();
        break;
    case kGroupFailure:
        setState(State::Failed, args.size() > 1 ? args.at(1).toString() : QString());
        break;
    default:
        break;
    }
}

void ZeroconfServices::refused(const QDBusMessage &error)
{
    // Another program on this computer has the name (Avahi's "Local name collision").
    if (error.errorName() == QStringLiteral("org.freedesktop.Avahi.LocalCollisionError") ||
        error.errorName() == QStringLiteral("org.freedesktop.Avahi.CollisionError"))
        takeAlternativeName();
    else
        setState(State::Failed, error.errorMessage());
}

void ZeroconfServices::takeAlternativeName()
{
    // Someone has the name: take the daemon's next one ("Jelvane #2").
    const quint64 generation = m_generation;
    // The question starts from the candidate, not from the wanted name, so repeated collisions
    // move on from "Desk #2" to "Desk #3" instead of getting the same answer again.
    callAsync(this,
              m_bus,
              QStringLiteral("/"),
              kServerInterface,
              QStringLiteral("GetAlternativeServiceName"),
              {m_candidateName},
              [this, generation](const QDBusMessage &reply) {
                  if (generation != m_generation)
                      return;
                  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                      setState(State::Failed, reply.errorMessage());
                      return;
                  }
                  m_candidateName = reply.arguments().constFirst().toString();
                  announce();
              });
}

// The daemon reports a service once per interface and protocol. Those sightings are merged under
// one key, and the first starts the resolving.
void ZeroconfServices::onItemNew(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 6 || args.at(3).toString() != m_type)
        return;
    // Our own announcement, seen by our own browser.
    if (args.at(5).toUInt() & kLookupResultOurOwn)
        return;
    const int interface = args.at(0).toInt();
    const int protocol = args.at(1).toInt();
    const QString name = args.at(2).toString();
    const QString domain = args.at(4).toString();
    const QString key = serviceKey(name, m_type, domain);
    // Creates the entry on the first sighting and finds the same one afterwards; a repeated pair
    // changes nothing in the set.
    Browsed &browsed = m_browsed[key];
    browsed.seenOn.insert({interface, protocol});
    browsed.service.key = key;
    browsed.service.name = name;
    browsed.domain = domain;
    // Four sightings on two interfaces with two protocols lead to one request, as long as it is
    // under way or has succeeded.
    if (!browsed.resolved && !browsed.resolving)
        resolve(key, interface, protocol, kProtoInet);
}

void ZeroconfServices::onItemRemove(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 6 || args.at(3).toString() != m_type)
        return;
    const QString key = serviceKey(args.at(2).toString(), m_type, args.at(4).toString());
    auto found = m_browsed.find(key);
    // Our own announcement was never entered by onItemNew(), so its removal ends here.
    if (found == m_browsed.end())
        return;
    // A service seen as (2, 0) and (3, 0) survives the loss of (2, 0); it is gone only when the
    // last pair is removed.
    found->seenOn.remove({args.at(0).toInt(), args.at(1).toInt()});
    if (!found->seenOn.isEmpty())
        return;
    // Read before the erase, which invalidates the iterator. The signal follows the erase, so that
    // services() no longer lists the entry when slots run.
    const bool wasResolved = found->resolved;
    m_browsed.erase(found);
    if (wasResolved)
        emit serviceLost(key);
}

// Asks the daemon for host, address and port of an entry in m_browsed. The first request wants an
// IPv4 address; if it fails, one more leaves the protocol open, and the changed addressProtocol
// ends the recursion there.
void ZeroconfServices::resolve(const QString &key, int interface, int protocol, int addressProtocol)
{
    Browsed &browsed = m_browsed[key];
    browsed.resolving = true;
    const quint64 generation = m_generation;
    callAsync(
        this,
        m_bus,
        QStringLiteral("/"),
        kServerInterface,
        QStringLiteral("ResolveService"),
        {interface, protocol, browsed.service.name, m_type, browsed.domain, addressProtocol, 0u},
        [this, generation, key, interface, protocol, addressProtocol](const QDBusMessage &reply) {
            if (generation != m_generation)
                return;
            // Looked up anew, because the service may have been removed during the wait and a
            // reference kept from before would dangle.
            auto found = m_browsed.find(key);
            if (found == m_browsed.end())
                return;
            const QVariantList out = reply.arguments();
            if (reply.type() != QDBusMessage::ReplyMessage || out.size() < 9) {
                // Most studio gear listens on IPv4; a host with only IPv6 gets what it has.
                if (addressProtocol == kProtoInet) {
                    // The resolving flag stays set through the second request, so new sightings do
                    // not start one beside it.
                    resolve(key, interface, protocol, kProtoUnspec);
                    return;
                }
                // Left unresolved; the next sighting of the service tries again.
                found->resolving = false;
                return;
            }
            found->resolving = false;
            found->resolved = true;
            found->service.host = out.at(5).toString();
            found->service.address = out.at(7).toString();
            found->service.port = static_cast<quint16>(out.at(8).toUInt());
            emit serviceFound(found->service);
        });
}

// Entries still waiting for an address are left out. The order is that of the keys, since QMap is
// sorted, and the result is a copy.
std::vector<ZeroconfService> ZeroconfServices::services() const
{
    std::vector<ZeroconfService> result;
    for (const Browsed &browsed : m_browsed) {
        if (browsed.resolved)
            result.push_back(browsed.service);
    }
    return result;
}

void ZeroconfServices::setState(State state, const QString &detail)
{
    // The detail counts as part of the state, so a second failure with another reason is signalled
    // too. Callers that pass no detail clear the earlier one.
    if (state == m_state && detail == m_detail)
        return;
    m_state = state;
    m_detail = detail;
    emit stateChanged();
}

QString ZeroconfServices::stateText() const
{
    switch (m_state) {
    case State::Unavailable:
        return QStringLiteral("Not announced on the network: no Avahi daemon is running.");
    case State::Registering:
        // Until the group is established only the candidate name is known; m_publishedName is
        // empty after a reset.
        return QStringLiteral("Announcing \"%1\" on the network…").arg(m_candidateName);
    case State::Announced:
        return QStringLiteral("Announced on the network as \"%1\" (%2, port %3).")
            .arg(m_publishedName, m_type)
            .arg(m_port);
    case State::Failed:
        return QStringLiteral("Not announced on the network: %1")
            .arg(m_detail.isEmpty() ? QStringLiteral("the Avahi daemon refused it.") : m_detail);
    case State::Withdrawn:
        return QStringLiteral("Not announced on the network: no receiving port.");
    }
    return {};
}
