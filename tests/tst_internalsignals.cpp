/*
 * Tests the global relay pointer internalSignals and the SoftModel::InternalSignals object it
 * points at. A Follower connects to the relay's two signals through that pointer when it is built,
 * and appends one line per delivery to a shared log, so the order of the log lines shows the order
 * of delivery across followers. The tests check direct delivery order, that the State argument
 * survives a QSignalSpy and a queued connection, and that the global pointer is reset when the
 * relay it names is destroyed but not when another relay is. A test must set internalSignals
 * before it builds any Follower.
 */
#include "internalsignals.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A page that follows the relay and notes what reached it, and in which order.
class Follower : public QObject
{
    Q_OBJECT
public:
    // Connects through the global pointer, so internalSignals must already name a live relay; with
    // the default connection type and everything on one thread, each slot runs inside the emit.
    Follower(const QString& name, QStringList* log)
        : m_name(name)
        , m_log(log)
    {
        connect(internalSignals, &SoftModel::InternalSignals::softwareStateChanged, this,
                &Follower::on_softwareState_changed);
        connect(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged, this,
                &Follower::on_softwareProgcess_changed);
    }
public slots:
    void on_softwareState_changed(Software* software, SoftItem::State state)
    {
        // Logs the follower's name, the entry id and the state as an int, e.g. "store state 42 4"
        // for entry 42 in the Downloading state, as the first test expects.
        m_log->append(QStringLiteral("%1 state %2 %3").arg(m_name).arg(software->id).arg(int(state)));
    }
    void on_softwareProgcess_changed(int softID, int progress)
    {
        m_log->append(QStringLiteral("%1 progress %2 %3").arg(m_name).arg(softID).arg(progress));
    }

private:
    QString m_name;
    // Not owned: the list must outlive the follower.
    QStringList* m_log;
};

} // namespace

class TestInternalSignals : public QObject
{
    Q_OBJECT
private slots:
    void everyFollowerOnceInConnectionOrder();
    void queuedDeliveryCarriesTheState();
    void pointerFollowsTheRelaysLife();
};

// Two followers connect in the order store, then downloads; each emit reaches both before it
// returns, so the log is grouped by signal and ordered by connection within each group.
void TestInternalSignals::everyFollowerOnceInConnectionOrder()
{
    SoftModel::InternalSignals relay;
    // The followers connect through the global pointer, so it is set before they are built.
    internalSignals = &relay;
    QStringList log;
    Follower store(QStringLiteral("store"), &log);
    Follower downloads(QStringLiteral("downloads"), &log);

    Software entry;
    entry.id = 42;
    emit internalSignals->softwareProgcessChanged(42, 0);
    emit internalSignals->softwareStateChanged(&entry, SoftItem::Downloading);

    // Delivered inside the emission, on this thread.
    QCOMPARE(log, (QStringList{QStringLiteral("store progress 42 0"), QStringLiteral("downloads progress 42 0"),
                               QStringLiteral("store state 42 4"), QStringLiteral("downloads state 42 4")}));
}

void TestInternalSignals::queuedDeliveryCarriesTheState()
{
    // The state type is known to the meta-object system, so a queued or
    // spied connection carries it intact.
    SoftModel::InternalSignals relay;
    QSignalSpy spy(&relay, &SoftModel::InternalSignals::softwareStateChanged);
    QVERIFY(spy.isValid());
    Software entry;
    emit relay.softwareStateChanged(&entry, SoftItem::Installing);
    QCOMPARE(spy.count(), 1);
    // The spy keeps the arguments as QVariant, so reading them back with value<>() needs both
    // types registered with the meta-object system.
    QCOMPARE(spy.at(0).at(0).value<Software*>(), &entry);
    QCOMPARE(spy.at(0).at(1).value<SoftItem::State>(), SoftItem::Installing);

    int received = -1;
    QObject context;
    connect(&relay, &SoftModel::InternalSignals::softwareStateChanged, &context,
            [&received](Software*, SoftItem::State state) { received = state; }, Qt::QueuedConnection);
    emit relay.softwareStateChanged(&entry, SoftItem::Paused);
    // A queued connection posts the call to the event loop, so nothing has arrived right after the
    // emit; QTRY_COMPARE spins the loop until the lambda stores the Paused value, expected as 3.
    QCOMPARE(received, -1);
    QTRY_COMPARE(received, 3);
}

void TestInternalSignals::pointerFollowsTheRelaysLife()
{
    auto* owner = new QObject;
    // The relay is a child of owner, so deleting owner destroys it, and the test expects the
    // global pointer to be null afterwards.
    internalSignals = new SoftModel::InternalSignals(owner);
    QVERIFY(internalSignals);
    delete owner;
    QCOMPARE(internalSignals, nullptr);

    // Another relay's end leaves the current one alone.
    SoftModel::InternalSignals current;
    internalSignals = &current;
    // Builds and at once destroys a second relay; its destruction must leave a pointer that names
    // a different relay unchanged.
    delete new SoftModel::InternalSignals;
    QCOMPARE(internalSignals, &current);
    // Reset so that no later test sees a pointer to this stack relay once the function returns.
    internalSignals = nullptr;
}

QTEST_MAIN(TestInternalSignals)
#include "tst_internalsignals.moc"
