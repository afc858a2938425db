#pragma once
// Tfstartscreen (the greeting at start) and Tfabout ("About").
#include "imaging/ui/window_support.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace vantorel::workflow::ui {

inline const QString kProductName = QStringLiteral("Vantorel");
inline const QString kMakerName = QStringLiteral("The Vantorel developers");

class Tfstartscreen : public QWidget {
    Q_OBJECT
public:
    explicit Tfstartscreen(QWidget* parent = nullptr);

    void setPicture(const QImage& picture) { Image_start->setImage(picture); }
    // The version number and release date labels, filled at start-up.
    void setVersionTexts(const QString& version, const QString& releaseDate);

    // "Make Mosaic": the start screen closes and the wizard opens, as the caption says.
    void Button4Click() {
        close();
        emit makeMosaicRequested();
    }
    void Button3Click();
    void Button_FORUMClick();

    imaging::ui::ImageView* Image_start;
    QGroupBox* GroupBox_version;
    QLabel* lb_version;
    QLabel* lb_releasedate;
    QPushButton* Button4;
    QPushButton* Button3;
    QPushButton* Button_FORUM;

  signals:
    void makeMosaicRequested();
};

class Tfabout : public QWidget {
    Q_OBJECT
public:
    explicit Tfabout(QWidget* parent = nullptr);

    void setPicture(const QImage& picture) { Image_about->setImage(picture); }
    // The release-date line, filled at start-up.
    void setReleaseDateText(const QString& text) { lb_releasedate->setText(text); }
    // Shows the configured web address (the setting may change while the program runs).
    void refreshWebAddress();

    void Button3Click();
    void Button2Click() { close(); }

    QLabel* lb_product;
    QLabel* lb_version;
    QLabel* lb_releasedate;
    QLabel* lb_maker;
    QLabel* lb_web;
    QLabel* lb_contact;
    QLabel* Image_icon;
    imaging::ui::ImageView* Image_about;
    QPushButton* Button3;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace vantorel::workflow::ui
