// The result entry dialog: the outcome, realised performance, penalty, points and remarks of
// one result. It is created hidden at start and shown by the results page without blocking
// the main window.
#pragma once

#include "core/Discipline.h"
#include "core/RuleSets.h"
#include "db/Value.h"

#include <QDialog>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace pelagor {

namespace db {
class Dataset;
}

class TfIntroResult : public QDialog {
    Q_OBJECT
public:
    explicit TfIntroResult(QWidget* parent = nullptr);

    // Fills the dialog from the current row of `results` (QResultados) and shows it without
    // blocking the main window; `disciplineName` is the long name the results page shows.
    // An empty or closed dataset does nothing.
    void abrir(db::Dataset& results, const QString& disciplineName);

    QLabel* LIntroResNombre = nullptr;
    QLabel* LIntroResModal = nullptr;
    QLabel* LResultado = nullptr;
    QRadioButton* RBOk = nullptr;
    QRadioButton* RBBo = nullptr;
    QRadioButton* RBNp = nullptr;
    QLabel* LintroResMA = nullptr;
    QLineEdit* EMA = nullptr;
    QLabel* LIntroResMR = nullptr;
    QDoubleSpinBox* NBMR = nullptr;
    QTimeEdit* TEMR = nullptr;
    QLabel* LIntroResPenal = nullptr;
    QDoubleSpinBox* NBPenal = nullptr;
    QLabel* LIntroResPuntos = nullptr;
    QDoubleSpinBox* NBPtos = nullptr;
    QLabel* LObservaciones = nullptr;
    QLineEdit* EObservaciones = nullptr;
    QPushButton* Bcancelar = nullptr;
    QPushButton* BOK = nullptr;
    // Saves and opens the next athlete in start order; Enter presses it.
    QPushButton* BGuardarSiguiente = nullptr;
    // The penalty codes of the competition's rule set, beside the Parts' controls; shown only
    // for a rule set with codes (or a result that has codes). A counted code has a number box
    // named "SBPenal_<code>", a code given once a check box named "CBPenal_<code>".
    QGroupBox* GBPenalizaciones = nullptr;
    // The card the result gets as the dialog shows it.
    QLabel* LTarjeta = nullptr;
    // Codes the result has that the rule set does not know, or counts it cannot give: kept as
    // they are, and said so.
    QLabel* LPenalConservadas = nullptr;

    // Run after each save from the dialog's buttons with the key of the row saved (id_comp,
    // Cod_apnea, id_part), so that the page can put the row where its order wants it.
    std::function<void(const std::vector<db::Value>& savedKey)> afterSave;

    // The dialog is open and what it shows (text still being typed included) differs from the
    // row as it was read.
    bool hasUnsavedChanges();
    // Saves what the dialog shows into its row and closes it; a failure is thrown, and the
    // dialog stays open with its values.
    void save();
    QString participantName() const;

public Q_SLOTS:
    void BOKClick();
    void BcancelarClick();
    void BGuardarSiguienteClick();
    // Only an OK performance has a realised value to type.
    void RBOkChange();
    void TEMRChange();
    void TEMREditingFinished();

protected:
    // Escape and the title bar's close button cancel.
    void reject() override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter saves and goes on to the next athlete, unless a button has the focus.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The row the dialog was opened for: found again by its key when saving, and its values
    // as stored, written back unchanged unless the user changed the control that shows them.
    struct OpenedRow {
        db::Dataset* results = nullptr;
        db::Value idComp, codApnea, idPart;
        bool timed = false;
        db::Value unidades, resultado, penal, puntos, observaciones;
        // The announced distance, or the announced time in seconds; empty when none.
        std::optional<double> announced;
    };
    // What the controls showed right after filling.
    struct Shown {
        double mr = 0, penal = 0, puntos = 0;
        bool outcomeChosen = false;
        QTime time;
        QString observaciones;
        // The stored time does not fit the editor (an hour or more, or negative): the editor
        // shows the stored text as a hint and the time is kept until the user changes it.
        bool timeOutOfRange = false;
        bool timeEdited = false;
    };

    void buildControls();
    // Makes each box take the text typed in it.
    void takeTypedText();
    void fill(db::Dataset& results, const QString& disciplineName);
    void setTimeFromSeconds(double seconds);
    // Shows or drops the stored time that the editor cannot hold.
    void showStoredTimeHint(bool on);
    // The values to save, in the order Unidades, Resultado, Penal, Puntos, Observaciones.
    std::vector<db::Value> valuesToSave() const;
    // Saves the values and the codes through the data module.
    void saveRow(const std::vector<db::Value>& values);
    // The values of the saved fields as the dialog was filled with them.
    std::vector<db::Value> filledValues() const;

    // The penalty panel for `rules` (nullptr: no codes), built again only when it changes.
    void buildPenaltyPanel(const RuleSet* rules);
    void fillPenalties(const std::vector<GivenPenalty>& stored);
    // The codes as the dialog shows them, the kept ones included.
    std::vector<GivenPenalty> codesToSave() const;
    // A code's count changed: the penalty becomes the codes' deduction.
    void penaltyCodesChanged();
    void showCard();

    // Saves without closing; false when the user chose not to save a realised value far from
    // the announcement. A failure is thrown.
    bool saveFromDialog();
    // Asks, for an OK whose realised value or outcome the user changed, whether a value far
    // from the announcement is meant.
    bool confirmRealised(const db::Value& realised);
    // The key of the athlete after the dialog's row in start order among the rows `results`
    // holds; empty when the row is the last or is not among them.
    std::optional<std::vector<db::Value>> nextInStartOrder(const db::Dataset& results) const;
    void chooseOutcome(QRadioButton* outcome);
    // Puts the cursor where the entry of this athlete starts.
    void focusFirstEntry();
    // Minutes and seconds typed as digits into the time editor.
    bool typeTimeKey(const QKeyEvent& key);
    void resetTypedTime();

    OpenedRow mRow;
    struct CodeControl {
        const PenaltyCode* code = nullptr;
        QSpinBox* count = nullptr;    // a counted code
        QCheckBox* given = nullptr;   // a code given once
        QLabel* caption = nullptr;
    };
    const RuleSet* mRules = nullptr;
    bool mPanelBuilt = false;
    int mCodesBottom = 0; // in the panel, below the card
    std::vector<CodeControl> mCodes;
    std::vector<GivenPenalty> mCodesFilled, mCodesKept;
    struct TypedTime {
        QString digits;  // since the editor got the focus, or since the separator
        QString minutes; // the digits before a separator, once one was typed
        bool separator = false;
    } mTypedTime;
    Shown mShown;
    QString mStoredTimeText;
    bool mFilling = false;
};

// The program's one result entry dialog, from start to end.
extern TfIntroResult* fIntroResult;

} // namespace pelagor
