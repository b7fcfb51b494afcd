#include "app/controls/skin.h"
#include "app/wizard/results_page.h"

#include "core/string_table.h"
#include "core/texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {
constexpr int kEntryRole = Qt::UserRole + 1;
}

ResultsPage::ResultsPage(QWidget* parent)
    : PageFrame(u"PageResults"_s, u"LabelResults"_s, u"Найденные файлы"_s, parent) {
    auto* top = new QHBoxLayout;
    counts_ = MakeLabel(u"LabelSearchResult"_s, QString(), "SUBTITLE", this);
    top->addWidget(counts_, 1);
    selectAll_ = new QPushButton(Str(StringId::CAPTION_CHECK_OFF), this);
    selectAll_->setObjectName(u"LabelCheckAll"_s);
    selectAll_->setAccessibleName(selectAll_->text());
    SetSkinSection(selectAll_, u"LINK"_s);
    selectAll_->setCursor(Qt::PointingHandCursor);
    top->addWidget(selectAll_);
    Body()->addLayout(top);

    list_ = new QTreeWidget(this);
    list_->setObjectName(u"ListViewResults"_s);
    list_->setAccessibleName(u"Найденные файлы"_s);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAlternatingRowColors(true);
    list_->setStyleSheet(u"QTreeView::item { padding: 4px 2px; }"_s);
    Retranslate();
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(false);
    Body()->addWidget(list_, 1);
    hidden_ = MakeLabel(u"LabelHiddenFiles"_s, QString(), "HINT", this);
    hidden_->setVisible(false);
    Body()->addWidget(hidden_);

    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (filling_ || column != 0 || !catalogue_) return;
        const int index = item->data(0, kEntryRole).toInt();
        catalogue_->Entry(index).Restore = item->checkState(0) == Qt::Checked;
        UpdateCounts();
        emit marksChanged();
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        emit currentChanged(item ? item->data(0, kEntryRole).toInt() : -1);
    });
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        if (catalogue_) SetAllMarks(!catalogue_->AllMarked());
    });
}

void ResultsPage::Fill(Catalogue& catalogue, const QString& hidden) {
    hidden_->setText(hidden);
    hidden_->setVisible(!hidden.isEmpty());
    catalogue_ = &catalogue;
    filling_ = true;
    list_->setUpdatesEnabled(false);
    list_->clear();
    const std::vector<int>& order = catalogue.DisplayOrder();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(order.size()));
    for (int index : order) {
        const Restoring& entry = catalogue.Entries().at(static_cast<size_t>(index));
        auto* item = new QTreeWidgetItem;
        item->setText(0, entry.FileName);
        item->setText(1, SizeToText(entry.FileSize));
        item->setText(2, entry.FileExt);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, entry.Restore ? Qt::Checked : Qt::Unchecked);
        item->setData(0, kEntryRole, index);
        items << item;
    }
    list_->addTopLevelItems(items);
    list_->setUpdatesEnabled(true);
    filling_ = false;
    if (!items.isEmpty()) list_->setCurrentItem(items.first());
    UpdateCounts();
}

void ResultsPage::Retranslate() {
    list_->setHeaderLabels({Str(StringId::CAPTION_FILENAME), Str(StringId::CAPTION_FILESIZE),
                            Str(StringId::CAPTION_FILEEXT)});
    if (!catalogue_) return;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        item->setText(1, SizeToText(catalogue_->Entries().at(static_cast<size_t>(item->data(0, kEntryRole).toInt())).FileSize));
    }
    UpdateCounts();
}

void ResultsPage::Clear() {
    filling_ = true;
    list_->clear();
    filling_ = false;
    catalogue_ = nullptr;
    counts_->clear();
}

int ResultsPage::CurrentEntry() const {
    const QTreeWidgetItem* item = list_->currentItem();
    return item ? item->data(0, kEntryRole).toInt() : -1;
}

int ResultsPage::RowCount() const { return list_->topLevelItemCount(); }

int ResultsPage::CurrentRow() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

void ResultsPage::SelectRow(int row) {
    if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
        list_->setCurrentItem(item);
        list_->scrollToItem(item);
    }
}

int ResultsPage::EntryOfRow(int row) const {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->data(0, kEntryRole).toInt() : -1;
}

void ResultsPage::SetEntryMark(int catalogueIndex, bool marked) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->data(0, kEntryRole).toInt() == catalogueIndex) {
            item->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);  // the list's handler does the rest
            return;
        }
    }
    if (catalogue_ && catalogueIndex >= 0 && catalogueIndex < catalogue_->CatalogueCount()) {
        catalogue_->Entry(catalogueIndex).Restore = marked;
        UpdateCounts();
        emit marksChanged();
    }
}

void ResultsPage::SetAllMarks(bool marked) {
    catalogue_->SetAllMarks(marked);
    filling_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
    UpdateCounts();
    emit marksChanged();
}

void ResultsPage::UpdateCounts() {
    if (!catalogue_) return;
    counts_->setText(catalogue_->ShowFoundCounts());
    selectAll_->setText(Str(catalogue_->AllMarked() ? StringId::CAPTION_CHECK_OFF : StringId::CAPTION_CHECK_ON));
    selectAll_->setAccessibleName(selectAll_->text());
}

}  // namespace vormand::app
