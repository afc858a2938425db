#pragma once
// "Print Sheets": the poster at its physical size over sheets of paper, saved as a PDF or
// sent to a printer through the platform's print dialog.
#include "engine/mosaic_context.h"
#include "outputs/print_sheets.h"
#include "workflow/ui/main_view_host.h"

#include <QImage>
#include <QWidget>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vantorel::imaging::ui {
class ImageView;
}

namespace vantorel::outputs::ui {

class PrintSheetsWindow : public QWidget {
    Q_OBJECT
  public:
    PrintSheetsWindow(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                      QWidget* parent = nullptr);

    // The control values as the headless functions take them.
    SheetSettings settings() const;
    // Plans the sheets from the controls: the summary (or why they cannot be made), the
    // preview, the buttons. Called on every change and when the window opens.
    void updatePlan();
    // The plan of the controls; none while they are refused.
    const std::optional<SheetPlan>& plan() const { return m_plan; }

    // "Save PDF...": the PDF written to path (the button asks for it).
    void savePdf(const QString& path);
    void savePdfClick();
    // "Print...": the sheets sent to printer (the button sets it up in the print dialog).
    void printTo(QPrinter& printer);
    void printClick();

  private:
    SheetPages pages() const;
    // Both exports: controls off, progress on, cancellable.
    void runExport(const std::function<void(imaging::Progress&)>& work);
    void showPreview();

    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    std::optional<SheetPlan> m_plan;
    QImage m_thumbnail; // the main view fitted into the preview
    qint64 m_thumbnailOf = 0;

    QComboBox* m_paper;
    QDoubleSpinBox* m_paperWidth;
    QDoubleSpinBox* m_paperHeight;
    QRadioButton* m_portrait;
    QRadioButton* m_landscape;
    QDoubleSpinBox* m_overlap;
    QDoubleSpinBox* m_margin;
    QLabel* m_summary;
    imaging::ui::ImageView* m_preview;
    QPushButton* m_savePdf;
    QPushButton* m_print;
    QProgressBar* m_progress;
};

} // namespace vantorel::outputs::ui
