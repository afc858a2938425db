#pragma once
// TfnewprojectADV: the new-project wizard window over NewProjectPipeline.
#include "engine/mosaic_context.h"
#include "workflow/main_image.h"
#include "workflow/project_pipeline.h"
#include "workflow/ui/main_view_host.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace vantorel::imaging::ui {
class ImageView;
}
namespace vantorel::tilelib::ui {
class TfColorRangeViewer;
}

namespace vantorel::workflow::ui {

class ColorPickerButton;
class CropViewWidget;
class TrackBar;

// The folders the wizard lists libraries and patterns from (program folder first).
struct WizardFolders {
    QString appTilelibFolder;
    QString userTilelibFolder;
    QString appPatternFolder;
    QString userPatternFolder;
};

// Shown when a preview or " Create Mosaic >>>" is asked for before a main image exists.
inline const QString kNoMainImageMessage = QStringLiteral("Please pick a main image first.");

class TfnewprojectADV : public QWidget {
    Q_OBJECT
public:
    TfnewprojectADV(engine::MosaicContext& ctx, WizardFolders folders, MainViewHost& host,
                 QWidget* parent = nullptr);
    ~TfnewprojectADV() override;

    // Fills the library and pattern lists and loads the first of each. A library or pattern
    // that cannot be loaded is reported and the rest goes on.
    void NPA_Init();
    bool initialised() const { return m_initialised; }
    // Makes encoded picture bytes (a sample picture) the main image. False for no bytes;
    // throws WorkflowError for bytes that are no picture (the previous image stays).
    bool loadMainImageBytes(const QByteArray& bytes);
    // Makes the picture file the main image; false when it does not exist, throws
    // WorkflowError when it cannot be read.
    bool NPA_LoadMainImage(const QString& path);
    // Turns to the "Main Image" page.
    void showMainImagePage();

    // The library list again (after a new library was built); the selection is kept by
    // folder when it still exists, ProjectTileLib is not reloaded.
    void refreshTileLibList();
    // Library k / pattern k of the lists; errors are raised to the caller.
    void NPA_SelectTileLib(int k);
    void NPA_SelectPattern(int k);
    // The size and pattern settings into the project and the labels.
    void NPA_SizeUpdate_KRV();
    void NPA_DrawShapeSample();

    // The buttons' commands (also for the main window and tests). Each refuses while a long
    // operation runs; errors are shown in a message box.
    void previewClick(int mode);  // "Preview" (0), "Full Size" (1)
    void updatePreviewClick();    // "Update Preview >>", "Preview >>"
    void colorRangeClick();       // "Check Color Range", "Color Range"
    void createMosaicClick();     // " Create Mosaic >>>"
    void loadPictureClick();      // "Load Picture", "Click to pick main image"

    NewProjectPipeline& pipeline() { return m_pipeline; }
    CropView& cropView() { return m_view; }
    WizardSettings& settings() { return m_settings; }
    // The settings as the controls show them.
    WizardSettings settingsShown() const;
    CropViewWidget* cropViewWidget() const { return Img_maincrop; }
    // The viewer "Color Range" fills: the program's one, else one of the wizard's own.
    tilelib::ui::TfColorRangeViewer* colorRangeViewer();
    void setColorRangeViewer(tilelib::ui::TfColorRangeViewer& viewer);
    // Names and folders of the listed libraries.
    const QStringList& tileLibFolders() const { return m_libFolders; }
    const QStringList& patternFiles() const { return m_patternPaths; }
    int tileShape() const { return m_tileShape; }

signals:
    // A final mosaic was drawn into the host's main view.
    void mosaicCreated();
    // "New Photo Lib": the main window opens the new-library window.
    void newPhotoLibRequested();

protected:
    void showEvent(QShowEvent* e) override;
    // A picture dropped on the wizard becomes the main image ("Main Image" page).
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    QWidget* buildMainImagePage();
    QWidget* buildPhotoLibPage();
    QWidget* buildSizePage();
    QWidget* buildCropPage();
    QWidget* buildCellPreviewPage();
    QWidget* buildRenderOptionPage();
    void connectSettings();

    // Refuses while a long operation runs or without a main image.
    bool readyForLongOperation();
    // Applies a size change held back while a long operation ran.
    void applyPendingSizeChange();
    // NPA_Preview with the cell preview's progress bar and labels.
    // Runs a step that changes the open mosaic with progress cancellable; stopped or
    // failed, the mosaic and the main view are put back. Whether the step finished.
    bool runKeepingMosaic(imaging::Progress& progress, const std::function<void()>& step);
    void runPreview(int mode);
    // Disables every control that would change the project, and enables them again.
    void setBusy(bool busy);
    bool hasMainImage() const { return !m_view.mi_org.isNull(); }
    // After a tile count, gap, size, "Enhance", unit or PPI change.
    void sizeSettingChanged();
    void autoCropAndShow();
    void mainImageChanged();
    void showTimes();
    void lbImgliblistClick(int row);
    void lbPatternsClick(int row);
    void cellPreviewClick();

    engine::MosaicContext& m_ctx;
    WizardFolders m_folders;
    MainViewHost& m_host;
    CropView m_view;
    WizardSettings m_settings;
    NewProjectPipeline m_pipeline;

    bool m_initialised = false;
    bool m_placed = false;
    int m_tileShape = 0;
    int m_currentLib = -1;
    int m_currentPattern = -1;
    bool m_sizeChangePending = false;
    QStringList m_libFolders;   // lb_imgliblist_fullname
    QStringList m_patternPaths; // lbPatterns_fullname
    QString m_pictureFolder;
    QList<QPointer<QWidget>> m_disabledWhileBusy;
    QPointer<tilelib::ui::TfColorRangeViewer> m_colorRange;

    QTabWidget* tab1 = nullptr;
    // "Main Image"
    imaging::ui::ImageView* npa_mainimageOV = nullptr;
    QPushButton* Button_loadMainimage = nullptr;
    // "Photo Lib"
    QListWidget* lb_imgliblist = nullptr;
    imaging::ui::ImageView* Img_imglibpreview = nullptr;
    QLabel* Lb_tileLibCount = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button9 = nullptr;
    // "Size and Pattern"
    QListWidget* lbPatterns = nullptr;
    imaging::ui::ImageView* Img_patternov = nullptr;
    QTabWidget* TabPattern = nullptr;
    QSpinBox* sbhcc = nullptr;
    QSpinBox* sbvcc = nullptr;
    QLabel* lb_maxcc = nullptr;
    QDoubleSpinBox* SpinBox_horzGap = nullptr;
    QDoubleSpinBox* SpinBox_vertgap = nullptr;
    QDoubleSpinBox* sbcellwd_px = nullptr;
    QDoubleSpinBox* sbcellht_px = nullptr;
    imaging::ui::ImageView* Image_ShapeSample = nullptr;
    QComboBox* C_MosaicUnit = nullptr;
    QDoubleSpinBox* E_MosaicPPI = nullptr;
    QPlainTextEdit* Memo_sizeinfo = nullptr;
    QPushButton* Button3 = nullptr;
    // "Mainimage Crop"
    QPushButton* BT_loadmainimage = nullptr;
    QPushButton* BT_autocrop = nullptr;
    QPushButton* Button3_crop = nullptr;
    QDoubleSpinBox* sb_SrcColorEnhance = nullptr;
    QLabel* lb_miSize = nullptr;
    QLabel* lb_mosaicSize = nullptr;
    CropViewWidget* Img_maincrop = nullptr;
    // "Cell Preview"
    imaging::ui::ImageView* Image_CellPreview = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button7_preview = nullptr;
    QProgressBar* pbar2 = nullptr;
    QLabel* Label_timecost1 = nullptr;
    // "Render Option"
    QRadioButton* rb_search_scanline = nullptr;
    QRadioButton* rb_search_random = nullptr;
    QCheckBox* CheckBox_Dither = nullptr;
    TrackBar* TrackBar_dither = nullptr;
    QLabel* Label_ditherLevel = nullptr;
    QRadioButton* rb_rgbmatch = nullptr;
    QRadioButton* RadioButton10 = nullptr;
    TrackBar* TrackBar_weightL = nullptr;
    TrackBar* TrackBar_weightC = nullptr;
    TrackBar* TrackBar_Randomlevel = nullptr;
    QLabel* lb_randomlevel = nullptr;
    QCheckBox* CheckBox_useall = nullptr;
    QCheckBox* CheckBox_repeatmin = nullptr;
    QSpinBox* SpinBox_repeatMin = nullptr;
    QCheckBox* CheckBox_repeatMax = nullptr;
    QSpinBox* SpinBox_RepeatMax = nullptr;
    QCheckBox* CheckBox_repeatradius = nullptr;
    QSpinBox* SpinBox_repeatRadius = nullptr;
    QRadioButton* rb_bg_main = nullptr;
    QRadioButton* RadioButton14 = nullptr;
    ColorPickerButton* colorpicker1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QRadioButton* RadioButton11 = nullptr;
    QRadioButton* RadioButton12 = nullptr;
    TrackBar* tb_coloradj = nullptr;
    QLabel* Lb_colorenhance = nullptr;
    TrackBar* tb_alphablend = nullptr;
    QLabel* lb_alphablend = nullptr;
    QPushButton* Button16 = nullptr;
    QProgressBar* pbar1 = nullptr;
    QLabel* Label_timecost2 = nullptr;
};

// Texts of the sliders' labels.
QString ditherLevelText(double sliderValue);  // Label_ditherLevel: "37%"
QString twoDecimalsText(double sliderValue);  // lb_randomlevel, Lb_colorenhance, lb_alphablend

} // namespace vantorel::workflow::ui
