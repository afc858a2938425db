/*
 * Shows a read-only summary of the open project. The text box stays empty until ProjectInfo_Update
 * fills it, one entry per line, from the project and the tile library's settings.
 */
#include "outputs/ui/project_info_window.h"

#include "outputs/project_info.h"
#include "imaging/ui/window_support.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel::outputs::ui {

using imaging::ui::named;

TfprojectInfo::TfprojectInfo(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_host(host) {
    setObjectName(QStringLiteral("TfprojectInfo"));
    setWindowTitle(QStringLiteral("Project Info"));
    resize(460, 300);
    m_label1 = named(new QLabel(QStringLiteral("Mosaic Detail ")), "Label1");
    m_memo = named(new QPlainTextEdit, "Memo1", QStringLiteral("Mosaic Detail "));
    m_close = named(new QPushButton(QStringLiteral("Close")), "Button1", QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_label1);
    main->addWidget(m_memo, 1);
    main->addLayout(buttons);
    // Closes only this window; the text stays and is rebuilt on the next ProjectInfo_Update.
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button1", "Closes the project information (Esc)"},
              });
}

// Replaces the whole text on each call. It dereferences m_ctx.mproject and m_ctx.ProjectTileLib,
// so both must be set before it is called.
void TfprojectInfo::ProjectInfo_Update() {
    m_memo->setPlainText(outputs::ProjectInfo_Update(*m_ctx.mproject, m_ctx.ProjectTileLib->cfg)
                             .join(QLatin1Char('\n')));
}

} // namespace vantorel::outputs::ui
