#pragma once

#include "camera/camera_records.h"

#include <QAbstractListModel>
#include <QList>

namespace vexo::ui::models {

// The cameras found by the last discovery, as a flat list model for QML. GUI thread only; it
// holds nothing but a copy of the candidate list, in the order the service delivered it.
class CameraDeviceListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        CandidateIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        ModelNameRole,
        SerialNumberRole,
        AddressRole,
    };

    explicit CameraDeviceListModel(QObject* parent = nullptr);
    ~CameraDeviceListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Always a full model reset, even when the list is unchanged.
    void setCandidates(const QList<camera::CameraCandidate>& candidates);
    // The id may be written with or without braces; text that is no id matches only a
    // candidate with the null id.
    bool contains(const QString& candidateId) const;
    QList<camera::CameraCandidate> candidates() const { return m_candidates; }

private:
    QList<camera::CameraCandidate> m_candidates;
};

} // namespace vexo::ui::models
