/*
 * Builds one row of the driver list from labels, a check box and two tool buttons laid out left to
 * right. The constructor sets object names that pick the stylesheet rules for a category row or a
 * driver row, then calls setState, which stores the state and has showState decide what is
 * visible. Clicks leave the row only as signals: the action and delete buttons send the DriverInfo
 * pointer given by setDriverInfo, and a click on the row itself either toggles the box or reports
 * a category click. Only the NotBackedUp and BackedUp states emit itemState_changed, which the
 * page uses to recount.
 */
#include "backupitem.h"

#include "driverinfo.h"
#include "zvcore/controls/zvbuttons.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/core/stylesheets.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMovie>
#include <QPixmap>
#include <QToolButton>

namespace {

// Labels that let mouse events through pass a press on them to the row, so ZVWidget's clicked
// fires wherever the row is hit.
ZVControl::ZVLabel* mouseTransparentLabel()
{
    auto* label = new ZVControl::ZVLabel;
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

BackupItem::BackupItem(BackupItem::ItemState initialState, QWidget* parent)
    : ZVWidget(parent)
{
    iconLabel = mouseTransparentLabel();
    iconLabel->setScaledContents(true);
    nameLabel = mouseTransparentLabel();
    versionLabel = mouseTransparentLabel();
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    backupStateLabel = mouseTransparentLabel();
    backupStateLabel->setObjectName(QStringLiteral("backupStateLabel"));

    // The animation starts here and never stops; showState only hides or shows its label. The
    // movie is the label's child and goes with it.
    loadingLabel = new ZVControl::ZVLabel;
    loadingLabel->setAttribute(Qt::WA_TranslucentBackground);
    loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    auto* movie = new QMovie(QStringLiteral("://resources/images/loading_12.gif"), QByteArray(), loadingLabel);
    loadingLabel->setMovie(movie);
    movie->start();

    dateLabel = new ZVControl::ZVLabel;
    dateLabel->setAttribute(Qt::WA_TranslucentBackground);
    dateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));

    checkBox = new ZVControl::ZVCheckBox;
    checkBox->setFocusPolicy(Qt::NoFocus);
    // The box's user clicks go straight out as the row's checkBox_clicked signal;
    // QCheckBox::clicked does not fire on setChecked, so checking in code never loops back here.
    connect(checkBox, &QCheckBox::clicked, this, &BackupItem::checkBox_clicked);

    actionButton = new QToolButton;
    actionButton->setObjectName(QStringLiteral("actionButton"));
    actionButton->setText(QStringLiteral("备份"));
    // The "state" property starts as "backup" to match the text; setActionButtonState later
    // changes both together.
    actionButton->setProperty("state", QStringLiteral("backup"));
    connect(actionButton, &QToolButton::clicked, this, &BackupItem::on_actionButton_clicked);

    deleteButton = new QToolButton;
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setText(QStringLiteral("删除备份"));
    connect(deleteButton, &QToolButton::clicked, this, &BackupItem::on_deleteButton_clicked);

    // The order of addWidget sets the columns; the stretch pushes both buttons to the right edge.
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft);
    layout->addWidget(checkBox);
    layout->addWidget(iconLabel);
    layout->addWidget(nameLabel);
    layout->addWidget(versionLabel);
    layout->addWidget(dateLabel);
    layout->addWidget(loadingLabel);
    layout->addWidget(backupStateLabel);
    layout->addStretch();
    layout->addWidget(deleteButton);
    layout->addWidget(actionButton);

    // Object names are fixed once from the first state; a later setState never changes them.
    const bool category = initialState == CategoryRow;
    setObjectName(category ? QStringLiteral("parentItem") : QStringLiteral("childItem"));
    nameLabel->setObjectName(category ? QStringLiteral("parentNameLabel") : QStringLiteral("childNameLabel"));
    // A driver's description and version come from the registry and its
    // INF: shown as they stand. A category row's name is markup of our own.
    if (!category)
        nameLabel->setTextFormat(Qt::PlainText);
    versionLabel->setTextFormat(Qt::PlainText);
    iconLabel->setObjectName(category ? QStringLiteral("parentIconLabel") : QStringLiteral("childIconLabel"));

    // Comes last because showState touches every widget made above.
    setState(initialState);
    connect(this, &ZVWidget::clicked, this, &BackupItem::on_item_clicked);
}

// The driver record belongs to the main window; the row only points at it.
BackupItem::~BackupItem() = default;

void BackupItem::setState(BackupItem::ItemState newState)
{
    // The field is set before showState runs, so a slot reached through itemState_changed reads
    // the new state.
    state = newState;
    showState(int(newState));
}

// Takes an int so any value can be passed; one outside the enum reaches default and changes
// nothing.
void BackupItem::showState(int value)
{
    switch (value) {
    case NotBackedUp:
        iconLabel->hide();
        nameLabel->show();
        nameLabel->setEnabled(true);
        versionLabel->show();
        backupStateLabel->show();
        backupStateLabel->setText(QStringLiteral("未备份"));
        loadingLabel->hide();
        checkBox->show();
        checkBox->setEnabled(true);
        actionButton->show();
        deleteButton->hide();
        dateLabel->show();
        setActionButtonState(QStringLiteral("备份"), QStringLiteral("backup"));
        emit itemState_changed();
        break;
    case BackedUp:
        iconLabel->show();
        nameLabel->show();
        // A backed-up row greys its name and hides, disables and unchecks its box, so isChecked is
        // false for it and setChecked leaves it alone.
        nameLabel->setEnabled(false);
        versionLabel->show();
        backupStateLabel->show();
        backupStateLabel->setText(QStringLiteral("已备份"));
        loadingLabel->hide();
        checkBox->hide();
        checkBox->setEnabled(false);
        checkBox->setChecked(false);
        actionButton->show();
        deleteButton->show();
        dateLabel->show();
        setActionButtonState(QStringLiteral("还原"), QStringLiteral("revert"));
        emit itemState_changed();
        break;
    case CategoryRow:
        iconLabel->show();
        nameLabel->show();
        versionLabel->hide();
        backupStateLabel->hide();
        loadingLabel->hide();
        checkBox->show();
        actionButton->hide();
        deleteButton->hide();
        dateLabel->hide();
        break;
    // The busy states leave the box's enabled and checked flags as they were and hide both
    // buttons, so no second action starts on this row.
    case BackingUp:
    case Reverting:
    case Deleting:
        iconLabel->hide();
        nameLabel->show();
        versionLabel->show();
        backupStateLabel->show();
        backupStateLabel->setText(value == BackingUp ? QStringLiteral("备份中")
                                  : value == Reverting ? QStringLiteral("还原中...")
                                                       : QStringLiteral("删除..."));
        loadingLabel->show();
        checkBox->show();
        actionButton->hide();
        deleteButton->hide();
        dateLabel->show();
        break;
    default:
        break;
    }
}

void BackupItem::setActionButtonState(const QString& text, const QString& property)
{
    actionButton->setText(text);
    actionButton->setProperty("state", property);
    // The stylesheet selects on the property: apply its rules again.
    ZVCore::Stylesheets::restyle(actionButton);
}

void BackupItem::setDriverInfo(DriverInfo* info)
{
    // The date label is left empty when dateText matches none of its formats.
    setName(info->driverDesc());
    setVersion(info->driverVersion());
    driverInfo = info;
    dateLabel->setText(dateText(info->driverDate()));
}

QString BackupItem::dateText(const QString& driverDate)
{
    // The formats are tried in order and the first that parses wins: "12-05-2019" and "3-7-2019"
    // both give their yyyy-MM-dd form, while "2019/12/05" gives an empty string.
    for (const char* format : {"MM-dd-yyyy", "MM-d-yyyy", "M-dd-yyyy", "M-d-yyyy"}) {
        const QDateTime date = QDateTime::fromString(driverDate, QLatin1String(format));
        if (!date.isNull())
            return date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return QString();
}

void BackupItem::setName(QString name)
{
    // The text is elided once, to the label's width at the time of the call; a later resize does
    // not elide it again. The tooltip keeps the full name.
    const QFontMetrics metrics(nameLabel->font());
    const QString text = state == CategoryRow ? QStringLiteral("<font blod>%1</font>").arg(name) : name;
    nameLabel->setText(metrics.elidedText(text, Qt::ElideRight, nameLabel->width()));
    nameLabel->setToolTip(ZVControl::plainToolTip(name));
}

void BackupItem::setVersion(QString version)
{
    versionLabel->setText(QStringLiteral("%1").arg(version));
}

void BackupItem::setIcon(QString path)
{
    // The pixmap is scaled to the label's size at the time of the call; a path that fails to load
    // leaves the earlier icon in place.
    QPixmap pixmap;
    if (pixmap.load(path))
        iconLabel->setPixmap(pixmap.scaled(iconLabel->size()));
}

bool BackupItem::isChecked() const
{
    return checkBox->isChecked();
}

void BackupItem::setCheckState(int checkState)
{
    // Tristate is switched on before a partial state is set; nothing here switches it off again.
    if (checkState == Qt::PartiallyChecked)
        checkBox->setTristate(true);
    checkBox->setCheckState(Qt::CheckState(checkState));
}

void BackupItem::setChecked(bool checked)
{
    // Disabled boxes, those of backed-up rows, are never checked by select-all or a category
    // click.
    if (checkBox->isEnabled())
        checkBox->setChecked(checked);
}

void BackupItem::on_actionButton_clicked()
{
    // The row's current state goes with the click, so the receiver can tell a backup (NotBackedUp)
    // from a restore (BackedUp).
    emit actionButton_clicked(state, driverInfo);
}

void BackupItem::on_item_clicked()
{
    // A click on a category row only asks the page to fold or unfold it.
    if (state == CategoryRow) {
        emit parentItem_clicked();
        return;
    }
    if (!checkBox->isEnabled())
        return;
    // A click elsewhere on a driver row toggles the box and sends the same signal as a click on
    // the box itself, so the page treats both alike.
    checkBox->setChecked(!checkBox->isChecked());
    emit checkBox_clicked(checkBox->isChecked());
}

void BackupItem::on_deleteButton_clicked()
{
    // The state is set without setState, so no itemState_changed is emitted; the page's handler
    // then sets NotBackedUp or BackedUp through setState.
    state = Deleting;
    showState(Deleting);
    emit deleteButton_clicked(driverInfo);
}
