/*
 * Pure decisions behind the main window: zoom positions become scales, labels and limits, commands
 * are checked against the rendered and busy state, the first showing's steps are listed once, and
 * clicks and typed heights become routes and numbers. Zoom positions are percentages kept to
 * hundredths (kZoomSliderSteps).
 */
#include "shell/ui/main_window_logic.h"

#include "engine/project_model.h"
#include "imaging/ui/window_support.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vantorel::shell::ui {

double zoomScale(double position) { return position / 100.0; }

QString zoomLabelText(double position) {
    // Position 94.14 gives scale 0.9414, printed as 0.94, or as 0,94 where the locale's decimal
    // point is a comma.
    QString number = QString::asprintf("%4.2f", zoomScale(position));
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral(".")) number.replace(QLatin1Char('.'), point);
    return QStringLiteral("Scale: ") + number;
}

double fitZoomPosition(QSizeF picture, QSizeF viewport) {
    if (picture.isEmpty() || viewport.isEmpty()) return 0;
    // A 2000x1000 picture in an 800x600 viewport gives v = min(0.4, 0.6) = 0.4, so position 40; a
    // smaller picture's v above 1 is capped at 100.
    const double v =
        std::min(viewport.width() / picture.width(), viewport.height() / picture.height());
    // Down to the hundredth below, so the fitted picture is never a pixel too large.
    return std::min(kZoomMax, std::floor(v * 100.0 * kZoomSliderSteps) / kZoomSliderSteps);
}

double zoomMinimumFor(double fitPosition) {
    // The negated test also sends NaN to kZoomMin. A fit of 5 lowers the minimum to 5, while a fit
    // of 40 keeps it at 10.
    if (!(fitPosition > 0)) return kZoomMin;
    return std::max(1.0 / kZoomSliderSteps, std::min(kZoomMin, fitPosition));
}

double zoomStep(double position, bool in, double minimum) {
    // From 94.14, a step in gives 117.68, which is clamped to 100; a step out gives 75.31.
    const double next = in ? position * 1.25 : position / 1.25;
    return std::clamp(std::round(next * kZoomSliderSteps) / kZoomSliderSteps, minimum, kZoomMax);
}

// Traits read {needsMosaic, refusedWhileBusy}: the first group may run unrendered but not while
// busy, the second also needs a render, and the last is never refused.
CommandTraits commandTraits(Command command) {
    switch (command) {
    case Command::NewMosaic:
    case Command::OpenProject:
    case Command::SaveProject:
    case Command::SaveProjectAs:
    case Command::SavePicture:
    case Command::SavePictureTop:
    case Command::PhotoLibrary:
    case Command::PosCard:
    case Command::ShowView:
    case Command::NewPhotoLib: return {false, true};
    case Command::TileStatistics:
    case Command::Pen:
    case Command::Select:
    case Command::GroutColor:
    case Command::WorkPlan:
    case Command::RobotCode:
    case Command::PrintSheets: return {true, true};
    case Command::ExportWebPage: return {true, true};
    case Command::Exit:
    case Command::WebHelp:
    case Command::About:
    case Command::ProjectInfo:
    case Command::ShowProjectFolder:
    case Command::ShowOverview: return {false, false};
    }
    return {false, true};
}

Refusal commandRefusal(Command command, bool rendered, bool busy) {
    const CommandTraits traits = commandTraits(command);
    if (busy && traits.refusedWhileBusy) return Refusal::Busy;
    if (traits.needsMosaic && !rendered) return Refusal::NotRendered;
    return Refusal::None;
}

QString refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None: return {};
    case Refusal::Busy: return imaging::ui::kBusyText;
    case Refusal::NotRendered: return kNotRenderedText;
    }
    return {};
}

// From a fresh state without a path the list is VersionTexts, StartScreen, InstallContent,
// WizardInit, SamplePicture; with a path, OpenProject takes SamplePicture's place.
std::vector<StartStep> firstShowSteps(FirstShowState& state) {
    std::vector<StartStep> steps;
    if (!state.versionTextsApplied) {
        steps.push_back(StartStep::VersionTexts);
        state.versionTextsApplied = true;
    }
    if (!state.contentInstalled) {
        steps.push_back(StartStep::StartScreen);
        steps.push_back(StartStep::InstallContent);
        state.contentInstalled = true;
    }
    // A path left in state makes every later call add OpenProject again, so it must be cleared
    // once consumed.
    if (!state.commandLineProject.isEmpty()) {
        if (!state.wizardInitialised) {
            steps.push_back(StartStep::WizardInit);
            state.wizardInitialised = true;
        }
        steps.push_back(StartStep::OpenProject);
        state.projectLoaded = true;
        // The path itself stays in state for the caller to consume.
    } else if (!state.projectLoaded) {
        if (!state.wizardInitialised) {
            steps.push_back(StartStep::WizardInit);
            state.wizardInitialised = true;
        }
        steps.push_back(StartStep::SamplePicture);
        state.projectLoaded = true;
    }
    return steps;
}

QString commandLineProject(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1Char('-'))) continue;
        // Only the first non-option argument counts: if it is not an existing file the result is
        // empty, even when a later argument is one.
        return QFileInfo(a).isFile() ? QFileInfo(a).absoluteFilePath() : QString();
    }
    return {};
}

ClickRoute routeViewClick(bool pickerMode, bool penMode, std::int64_t cellId) {
    const int column = engine::cellIdColumn(cellId);
    const int row = engine::cellIdRow(cellId);
    // Picker mode is checked first, so with both modes on the pen receives nothing.
    if (pickerMode) return {ClickTarget::Picker, column, row};
    if (penMode && column >= 0) return {ClickTarget::Pen, column, row};
    return {};
}

QString projectFolderToShow(const QString& rootPath, const QString& userFolder) {
    return !rootPath.isEmpty() && QFileInfo(rootPath).isDir() ? rootPath : userFolder;
}

double parseIdTextHeight(const QString& text) {
    bool ok = false;
    // The user's locale is tried first, then the '.' form, so both spellings are accepted.
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok) v = text.trimmed().toDouble(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return v;
}

} // namespace vantorel::shell::ui
