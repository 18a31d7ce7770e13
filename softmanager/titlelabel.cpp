#include "titlelabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

TitleLabel::TitleLabel(QWidget* parent)
    : ZVWidget(parent)
    , titleText(new QLabel(this))
    , refreshButton(new QPushButton(this))
    , backButton(new QPushButton(this))
    , layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("TitleLabelBack"));

    titleText->setTextFormat(Qt::RichText);
    refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    backButton->setObjectName(QStringLiteral("BackButton"));
    backButton->setText(QStringLiteral("返回"));
    backButton->setIcon(QIcon(QStringLiteral("://resources/images/button_back.png")));
    backButton->hide();

    connect(refreshButton, &QPushButton::clicked, this, &TitleLabel::on_refreshButton_clicked);
    connect(backButton, &QPushButton::clicked, this, &TitleLabel::backButtonClicked);

    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setContentsMargins(5, 7, 5, 5);
    layout->addWidget(backButton);
    layout->addWidget(titleText);
    layout->addStretch();
    layout->addWidget(refreshButton);
}

void TitleLabel::setTitle(QString first, QString second, QString third, QString fourth)
{
    setRichTitle(first.toHtmlEscaped(), second.toHtmlEscaped(), third.toHtmlEscaped(), fourth.toHtmlEscaped());
}

void TitleLabel::setRichTitle(QString first, QString second, QString third, QString fourth)
{
    // The four-argument arg() fills every placeholder in one pass, so a "%"
    // inside a part is never taken for one.
    titleText->setText(
        QStringLiteral("<b>%1</b> %2 <b style='color:#00ac08'>%3</b> %4").arg(first, second, third, fourth));
}

void TitleLabel::setRefreshEnabled(bool enabled)
{
    refreshButton->setEnabled(enabled);
}

void TitleLabel::setRefreshVisible(bool visible)
{
    refreshButton->setVisible(visible);
}

void TitleLabel::on_backButton_visible(bool visible)
{
    backButton->setVisible(visible);
}

void TitleLabel::on_refreshButton_clicked()
{
    emit refreshButtonClicked();
}
