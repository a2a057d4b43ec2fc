<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>AnalysisExportDialog</name>
    <message>
        <source>Export analysis</source>
        <translation>Экспорт анализа</translation>
    </message>
    <message>
        <source>PDF report</source>
        <translation>Отчёт PDF</translation>
    </message>
    <message>
        <source>DOCX report</source>
        <translation>Отчёт DOCX</translation>
    </message>
    <message>
        <source>Spectrum CSV</source>
        <translation>Спектр CSV</translation>
    </message>
    <message>
        <source>Cell data CSV</source>
        <translation>Данные ячеек CSV</translation>
    </message>
    <message>
        <source>Analysis data JSON</source>
        <translation>Данные анализа JSON</translation>
    </message>
    <message>
        <source>Spectrum PNG</source>
        <translation>Спектр PNG</translation>
    </message>
    <message>
        <source>Power map PNG</source>
        <translation>Карта мощности PNG</translation>
    </message>
    <message>
        <source>Phase map PNG</source>
        <translation>Карта фазы PNG</translation>
    </message>
    <message>
        <source>Export format</source>
        <translation>Формат экспорта</translation>
    </message>
    <message>
        <source>Report with source settings, spectrum, frequency candidates and available maps.</source>
        <translation>Отчёт с настройками источника, спектром, частотными кандидатами и доступными картами.</translation>
    </message>
    <message>
        <source>Numerical analysis data for further processing.</source>
        <translation>Числовые данные анализа для дальнейшей обработки.</translation>
    </message>
    <message>
        <source>A labeled image on a light background.</source>
        <translation>Изображение с подписями на светлом фоне.</translation>
    </message>
    <message>
        <source>Analysis export contents</source>
        <translation>Содержание экспорта анализа</translation>
    </message>
    <message>
        <source>What is exported
PDF and DOCX contain the same report: the first frame of the source video with the selected region, calculation settings, the full spectrum, all detected candidate bands, enlarged spectra around candidates, a power map for every candidate, and an additional map of the currently selected band. Available phase results and enlarged region views are included, together with limitations, the VEXO Vidizi logo and version information.</source>
        <translation>Что экспортируется
PDF и DOCX содержат один и тот же отчёт: первый кадр исходного видео с выбранной областью, параметры расчёта, полный спектр, все найденные полосы кандидатов, увеличенные спектры вокруг кандидатов, карту мощности для каждого кандидата и дополнительную карту выбранной сейчас полосы. В отчёт входят доступные результаты фазы и увеличенные виды области, а также ограничения, логотип VEXO Vidizi и сведения о версии.</translation>
    </message>
    <message>
        <source>Other formats
CSV exports the spectrum or cell values for further processing. JSON stores structured analysis data. PNG exports a labeled full-spectrum image, power map or available phase map. Report and image exports use a light background. Saving analysis data does not save the amplified video; use the save button in Vibration amplification for that.</source>
        <translation>Другие форматы
CSV содержит спектр или значения ячеек для дальнейшей обработки. JSON хранит структурированные данные анализа. PNG содержит изображение полного спектра с подписями, карту мощности или доступную карту фазы. Отчёты и изображения экспортируются на светлом фоне. Сохранение данных анализа не сохраняет усиленное видео; для этого используйте кнопку сохранения в окне «Усиление вибрации».</translation>
    </message>
    <message>
        <source>How to save
Choose a format and press Choose file. PDF and DOCX receive a suggested name with date and time. Keep the extension matching the selected format. The export takes a snapshot of the result when its request is accepted. Read the completion or error message after saving.</source>
        <translation>Как сохранить
Выберите формат и нажмите «Выбрать файл». Для PDF и DOCX предлагается имя с датой и временем. Сохраняйте расширение, соответствующее выбранному формату. Экспорт фиксирует результат в тот момент, когда запрос принят. После сохранения прочитайте сообщение о завершении или об ошибке.</translation>
    </message>
    <message>
        <source>How to interpret the output
The overall spectrum covers the full calculated range regardless of on-screen zoom. Candidate maps use their own bands; the additional map uses the current selected band. All power maps use the color scale selected on the Band map page. A phase image is included only when an up-to-date phase result is available. Independently normalized maps cannot be compared as absolute physical amplitudes.</source>
        <translation>Как интерпретировать результат
Общий спектр охватывает весь рассчитанный диапазон независимо от масштаба на экране. Карты кандидатов используют собственные полосы; дополнительная карта использует текущую выбранную полосу. Все карты мощности используют шкалу цветов, выбранную на странице «Карта полосы». Изображение фазы включается, только если есть актуальный результат расчёта фазы. Независимо нормированные карты нельзя сравнивать как абсолютные физические амплитуды.</translation>
    </message>
    <message>
        <source>Additional selected band: %1–%2 Hz</source>
        <translation>Дополнительная выбранная полоса: %1–%2 Гц</translation>
    </message>
    <message>
        <source>Band: %1–%2 Hz</source>
        <translation>Полоса: %1–%2 Гц</translation>
    </message>
    <message>
        <source>Power colors: logarithmic</source>
        <translation>Шкала цветов мощности: логарифмическая</translation>
    </message>
    <message>
        <source>Power colors: linear</source>
        <translation>Шкала цветов мощности: линейная</translation>
    </message>
    <message>
        <source>Calculate the selected map before exporting it.</source>
        <translation>Рассчитайте выбранную карту перед её экспортом.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Choose file…</source>
        <translation>Выбрать файл…</translation>
    </message>
    <message>
        <source>Save analysis export</source>
        <translation>Сохранить экспорт анализа</translation>
    </message>
    <message>
        <source>Selected format (*.%1)</source>
        <translation>Выбранный формат (*.%1)</translation>
    </message>
</context>
<context>
    <name>AnalysisFrameViewport</name>
    <message>
        <source>Viewing the image
Only the region used for this result is shown. Turn the mouse wheel to zoom around the pointer, drag with the left mouse button to move the image, and double-click to fit the region again. The frame and all overlays move and scale together. Dragging does not select a point.</source>
        <translation>Просмотр изображения
Показана только область, использованная для этого результата. Вращайте колесо мыши, чтобы масштабировать вокруг указателя, перетаскивайте левой кнопкой мыши, чтобы сдвигать изображение, и дважды щёлкните, чтобы снова вписать область. Кадр и все наложения перемещаются и масштабируются вместе. Перетаскивание не выбирает точку.</translation>
    </message>
</context>
<context>
    <name>AnalysisReport</name>
    <message>
        <source>Page</source>
        <translation>Страница</translation>
    </message>
    <message>
        <source>Relative spectral power</source>
        <translation>Относительная спектральная мощность</translation>
    </message>
    <message>
        <source>Frequency, Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>The export could not be written. No completed file was saved.</source>
        <translation>Не удалось записать экспорт. Готовый файл не сохранён.</translation>
    </message>
    <message>
        <source>The decoded frame is unavailable or does not match the source.</source>
        <translation>Декодированный кадр недоступен или не соответствует исходному видео.</translation>
    </message>
    <message>
        <source>Cannot read the first source frame for the report: %1</source>
        <translation>Не удалось прочитать первый кадр исходного видео для отчёта: %1</translation>
    </message>
    <message>
        <source>Choose a file with the extension required by the selected export format.</source>
        <translation>Выберите файл с расширением, которого требует выбранный формат экспорта.</translation>
    </message>
    <message>
        <source>No current analysis is available for this export.</source>
        <translation>Для этого экспорта нет актуального анализа.</translation>
    </message>
    <message>
        <source>The report cannot replace the source video.</source>
        <translation>Отчёт не может заменить исходное видео.</translation>
    </message>
    <message>
        <source>Cannot open the export file: %1</source>
        <translation>Не удалось открыть файл экспорта: %1</translation>
    </message>
    <message>
        <source>Cannot finish saving the export: %1</source>
        <translation>Не удалось завершить сохранение экспорта: %1</translation>
    </message>
    <message>
        <source>%1 appeared during the export and is not a file of this user, so it was not replaced.</source>
        <translation>%1 появился во время экспорта и не является файлом этого пользователя, поэтому он не заменён.</translation>
    </message>
    <message>
        <source>A file may remain at %1: %2</source>
        <translation>Файл мог остаться в %1: %2</translation>
    </message>
    <message>
        <source>Relative phase, degrees</source>
        <translation>Относительная фаза, градусы</translation>
    </message>
    <message>
        <source>Relative band power · logarithmic colors</source>
        <translation>Относительная мощность полосы · логарифмическая шкала цветов</translation>
    </message>
    <message>
        <source>Relative band power · linear colors</source>
        <translation>Относительная мощность полосы · линейная шкала цветов</translation>
    </message>
    <message>
        <source>Vidizi spectrum analysis report</source>
        <translation>Отчёт о спектральном анализе Vidizi</translation>
    </message>
    <message>
        <source>Source video: %1</source>
        <translation>Исходное видео: %1</translation>
    </message>
    <message>
        <source>Source frame 1. This is the beginning of the video, independently of the analyzed fragment.</source>
        <translation>Кадр 1 исходного видео. Это начало видео независимо от анализируемого фрагмента.</translation>
    </message>
    <message>
        <source>The outline marks the analysis region used for this calculation.</source>
        <translation>Контур отмечает область анализа, использованную в этом расчёте.</translation>
    </message>
    <message>
        <source>The entire frame was analyzed; no separate analysis region is outlined.</source>
        <translation>Проанализирован весь кадр; отдельная область анализа не выделена.</translation>
    </message>
    <message>
        <source>Source frame 1: analysis region close-up</source>
        <translation>Кадр 1 исходного видео: увеличенная область анализа</translation>
    </message>
    <message>
        <source>Enlarged analysis region from the same frame. Enlargement does not add image detail or analysis points.</source>
        <translation>Увеличенная область анализа того же кадра. Увеличение не добавляет ни деталей изображения, ни точек анализа.</translation>
    </message>
    <message>
        <source>Analysis settings</source>
        <translation>Параметры анализа</translation>
    </message>
    <message>
        <source>This report records the selected video analysis and its settings. It does not diagnose equipment condition.</source>
        <translation>Этот отчёт фиксирует выбранный анализ видео и его параметры. Он не является диагнозом состояния оборудования.</translation>
    </message>
    <message>
        <source>Report created: %1</source>
        <translation>Отчёт создан: %1</translation>
    </message>
    <message>
        <source>Source size: %1 × %2 pixels; capture frame rate: %3 fps.</source>
        <translation>Размер исходного видео: %1 × %2 пикселей; частота кадров съёмки: %3 кадр/с.</translation>
    </message>
    <message>
        <source>Analyzed source frames: %1–%2 (numbered from 1); recording duration: %3 s.</source>
        <translation>Проанализированные кадры исходного видео: %1–%2 (нумерация с 1); длительность записи: %3 с.</translation>
    </message>
    <message>
        <source>Analysis region in normalized coordinates: x=%1, y=%2, width=%3, height=%4.</source>
        <translation>Область анализа в нормированных координатах: x=%1, y=%2, ширина=%3, высота=%4.</translation>
    </message>
    <message>
        <source>Grid: %1 × %2; requested: %3 × %4; accepted points: %5 of %6.</source>
        <translation>Сетка: %1 × %2; запрошено: %3 × %4; принятых точек: %5 из %6.</translation>
    </message>
    <message>
        <source>FFT bin spacing: %1 Hz; conservative window resolution: %2 Hz.</source>
        <translation>Шаг отсчётов БПФ: %1 Гц; консервативное разрешение окна: %2 Гц.</translation>
    </message>
    <message>
        <source>The report covers the full spectrum and all %1 detected frequency candidates (up to 20). Each candidate has its own band, enlarged spectrum and band power map; band limits are listed in the corresponding sections. The interface selection does not limit the report. A relative phase map is included only when an up-to-date phase calculation is available.</source>
        <translation>Отчёт охватывает полный спектр и все найденные частотные кандидаты (%1, не более 20). У каждого кандидата своя полоса, увеличенный спектр и карта мощности полосы; границы полос указаны в соответствующих разделах. Выбор в интерфейсе не ограничивает отчёт. Карта относительной фазы включается, только если доступен актуальный расчёт фазы.</translation>
    </message>
    <message>
        <source>Algorithm: phase-spectrum-3; relative-phase-1. Analysis identity: %1.</source>
        <translation>Алгоритм: phase-spectrum-3; relative-phase-1. Идентификатор анализа: %1.</translation>
    </message>
    <message>
        <source>Spectrum and frequency candidates</source>
        <translation>Спектр и частотные кандидаты</translation>
    </message>
    <message>
        <source>Power is normalized within this analysis. The shaded region marks the selected band. Listed peaks are candidates, not independently confirmed machine frequencies.</source>
        <translation>Мощность нормирована в пределах этого анализа. Затенённая область отмечает выбранную полосу. Перечисленные пики — кандидаты, а не независимо подтверждённые частоты машины.</translation>
    </message>
    <message>
        <source>No frequency candidates passed the detection thresholds.</source>
        <translation>Ни один частотный кандидат не прошёл пороги обнаружения.</translation>
    </message>
    <message>
        <source>Frequency Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>Relative peak power</source>
        <translation>Относительная мощность пика</translation>
    </message>
    <message>
        <source>Band power, %</source>
        <translation>Мощность полосы, %</translation>
    </message>
    <message>
        <source>Contrast dB</source>
        <translation>Контраст, дБ</translation>
    </message>
    <message>
        <source>Spatial support</source>
        <translation>Пространственная поддержка</translation>
    </message>
    <message>
        <source>Contrast, dB: how strongly the peak stands above the nearby spectral background. It is calculated as 10 × log10(peak power / background power); the background is the median of neighboring spectral bins, excluding the peak and its nearest neighbors. A contrast of 10 dB means 10 times the background power; 20 dB means 100 times. This is not sound level or physical displacement.</source>
        <translation>Контраст, дБ: насколько пик выделяется над соседним спектральным фоном. Он рассчитывается как 10 × log10(мощность пика / мощность фона); фон — медиана соседних спектральных отсчётов без пика и ближайших к нему отсчётов. Контраст 10 дБ означает мощность в 10 раз больше фоновой, 20 дБ — в 100 раз. Это не уровень звука и не физическое перемещение.</translation>
    </message>
    <message>
        <source>Spatial support: the fraction of accepted analysis points where power at this frequency is at least four times the local spectral background and exceeds the minimum signal threshold. The value ranges from 0 to 1: 0.75 means 75% of accepted points. Rejected points are excluded from the denominator. This is neither the fraction of image area nor a probability that the frequency is correct; low support may indicate localized vibration.</source>
        <translation>Пространственная поддержка: доля принятых точек анализа, в которых мощность на этой частоте не менее чем в четыре раза превышает местный спектральный фон и превышает минимальный порог сигнала. Значение лежит от 0 до 1: 0,75 означает 75% принятых точек. Отклонённые точки в знаменатель не входят. Это не доля площади изображения и не вероятность правильности частоты; низкая поддержка может указывать на локальную вибрацию.</translation>
    </message>
    <message>
        <source>Relative band power is the sum of aggregate spectral power at bin centers inside the band divided by the sum over all positive-frequency bins. It differs from peak height and from per-cell map colors. The same denominator is used for all bands in this analysis; overlapping bands share power and their percentages must not be added. The map display threshold does not affect this value.</source>
        <translation>Относительная мощность полосы — это сумма суммарной спектральной мощности в центрах отсчётов внутри полосы, делённая на сумму по всем отсчётам положительных частот. Она отличается от высоты пика и от цветов ячеек карты. Для всех полос этого анализа используется один знаменатель; перекрывающиеся полосы делят мощность, и их проценты нельзя складывать. Порог отображения карты на это значение не влияет.</translation>
    </message>
    <message>
        <source>Each cell represents one image point. Power uses each point&apos;s longest accepted continuous interval, which may differ between cells. Values are normalized to the strongest accepted point in this band; transparent cells have no usable estimate or fall below the display threshold; they do not mean zero motion.</source>
        <translation>Каждая ячейка соответствует одной точке изображения. Мощность рассчитана по самому длинному принятому непрерывному интервалу каждой точки; у разных ячеек он может различаться. Значения нормированы на самую сильную принятую точку в этой полосе; прозрачные ячейки не имеют пригодной оценки или лежат ниже порога отображения и не означают отсутствия движения.</translation>
    </message>
    <message>
        <source>FFT bin spacing: %1 Hz; conservative window resolution: %2 Hz. Enlargement does not improve frequency resolution; nearby peaks may remain unresolved.</source>
        <translation>Шаг отсчётов БПФ: %1 Гц; консервативное разрешение окна: %2 Гц. Увеличение не улучшает частотное разрешение; близкие пики могут остаться неразрешёнными.</translation>
    </message>
    <message>
        <source>Peak at %1 Hz</source>
        <translation>Пик на %1 Гц</translation>
    </message>
    <message>
        <source>Displayed range: %1–%2 Hz. Shaded candidate band: %3–%4 Hz.</source>
        <translation>Показанный диапазон: %1–%2 Гц. Затенённая полоса кандидата: %3–%4 Гц.</translation>
    </message>
    <message>
        <source>Relative power: %1; contrast: %2 dB; spatial support: %3.</source>
        <translation>Относительная мощность: %1; контраст: %2 дБ; пространственная поддержка: %3.</translation>
    </message>
    <message>
        <source>The vertical scale fits the displayed range. Power retains the normalization of the full spectrum; compare axis values when comparing peaks. All detected candidates within this range are labeled.</source>
        <translation>Вертикальная шкала подобрана под показанный диапазон. Мощность сохраняет нормировку полного спектра; при сравнении пиков сравнивайте значения по оси. Все найденные кандидаты в этом диапазоне подписаны.</translation>
    </message>
    <message>
        <source>Band power map for peak at %1 Hz</source>
        <translation>Карта мощности полосы для пика на %1 Гц</translation>
    </message>
    <message>
        <source>Band: %1–%2 Hz. Background: first analyzed source frame %3.</source>
        <translation>Полоса: %1–%2 Гц. Фон: первый проанализированный кадр исходного видео %3.</translation>
    </message>
    <message>
        <source>This map uses the detected candidate&apos;s band, independently of the band selected in the interface. Colors are normalized separately for each band and cannot be used to compare absolute power between maps. Values below 0.0001 are hidden.</source>
        <translation>Эта карта использует полосу найденного кандидата независимо от полосы, выбранной в интерфейсе. Цвета нормированы отдельно для каждой полосы, поэтому по ним нельзя сравнивать абсолютную мощность разных карт. Значения ниже 0,0001 скрыты.</translation>
    </message>
    <message>
        <source>Additional map: band selected in the interface</source>
        <translation>Дополнительная карта: полоса, выбранная в интерфейсе</translation>
    </message>
    <message>
        <source>This additional map records the band selected in the interface at export time. Maps of all detected candidates are provided separately.</source>
        <translation>Эта дополнительная карта фиксирует полосу, выбранную в интерфейсе на момент экспорта. Карты всех найденных кандидатов приведены отдельно.</translation>
    </message>
    <message>
        <source>No valid frequency band was selected. The band power map is unavailable.</source>
        <translation>Допустимая полоса частот не выбрана. Карта мощности полосы недоступна.</translation>
    </message>
    <message>
        <source>Relative phase map</source>
        <translation>Карта относительной фазы</translation>
    </message>
    <message>
        <source>Frequency: %1 Hz; component: %2; reference point: %3; accepted phase estimates: %4 of %5.</source>
        <translation>Частота: %1 Гц; составляющая: %2; опорная точка: %3; принятых оценок фазы: %4 из %5.</translation>
    </message>
    <message>
        <source>The reference is 0°. Positive phase means a lead relative to the reference in cos(ωt + φ). Each pair uses the intersection of its accepted intervals; pair intervals may differ.</source>
        <translation>Опорная фаза равна 0°. Положительная фаза означает опережение относительно опорной точки в cos(ωt + φ). Каждая пара использует пересечение своих принятых интервалов; интервалы пар могут различаться.</translation>
    </message>
    <message>
        <source>Acceptance requires at least 128 samples, four periods in each half, explained detrended energy of at least 0.30, and relative phase drift between halves no greater than 30°. These are heuristic thresholds, not confidence probabilities.</source>
        <translation>Для принятия требуется не менее 128 отсчётов, четыре периода в каждой половине, доля объяснённой энергии без тренда не менее 0,30 и дрейф относительной фазы между половинами не более 30°. Это эвристические пороги, а не доверительные вероятности.</translation>
    </message>
    <message>
        <source>Reference interval starts at %1 s within the fragment and lasts %2 s; minimum explained energy fraction: %3.</source>
        <translation>Опорный интервал начинается на %1 с внутри фрагмента и длится %2 с; минимальная доля объяснённой энергии: %3.</translation>
    </message>
    <message>
        <source>Interpretation and limitations</source>
        <translation>Интерпретация и ограничения</translation>
    </message>
    <message>
        <source>Frequency values depend on the supplied physical capture frame rate. Playback frame rate may differ, especially for slow-motion recordings.</source>
        <translation>Значения частот зависят от указанной физической частоты кадров съёмки. Частота кадров воспроизведения может отличаться, особенно у замедленной съёмки.</translation>
    </message>
    <message>
        <source>Camera movement, lighting changes, aliasing and insufficient texture can affect the spectrum. Relative phase-signal power is not calibrated physical displacement.</source>
        <translation>На спектр могут влиять движение камеры, изменения освещения, наложение частот и недостаточная текстура. Относительная мощность фазового сигнала не является откалиброванным физическим перемещением.</translation>
    </message>
    <message>
        <source>X and Y are image phase-signal components affected by local image structure. Equal or opposite signal phases do not prove equal or opposite physical displacement phases. Nearby frequencies may remain unresolved.</source>
        <translation>X и Y — составляющие фазового сигнала изображения, на которые влияет местная структура изображения. Равные или противоположные фазы сигнала не доказывают равенства или противоположности фаз физического перемещения. Близкие частоты могут остаться неразрешёнными.</translation>
    </message>
    <message>
        <source>Band power below 0.0001 is hidden on both color scales. This display threshold is relative to the strongest accepted point in the selected band, not a physical vibration threshold. Comparisons between independently normalized maps are qualitative.</source>
        <translation>Мощность полосы ниже 0,0001 скрыта на обеих цветовых шкалах. Этот порог отображения отсчитывается от самой сильной принятой точки в выбранной полосе и не является физическим порогом вибрации. Сравнение независимо нормированных карт носит качественный характер.</translation>
    </message>
    <message>
        <source>CSV and JSON exports provide numerical spectra, cell values, validity flags and analysis settings for further review. No conclusion about equipment condition is generated automatically.</source>
        <translation>Экспорт в CSV и JSON содержит числовые спектры, значения ячеек, признаки достоверности и параметры анализа для дальнейшего изучения. Заключение о состоянии оборудования автоматически не формируется.</translation>
    </message>
    <message>
        <source>%1 — analysis region close-up</source>
        <translation>%1 — увеличенная область анализа</translation>
    </message>
    <message>
        <source>Enlarged analysis region from the same frame. Colors, normalization and analysis points are identical to the overview.</source>
        <translation>Увеличенная область анализа того же кадра. Цвета, нормировка и точки анализа совпадают с обзором.</translation>
    </message>
    <message>
        <source>Overview: the outline marks the analysis region. A close-up is provided on a separate page.</source>
        <translation>Обзор: контур отмечает область анализа. Увеличенное изображение приведено на отдельной странице.</translation>
    </message>
    <message>
        <source>Relative band power: unavailable.</source>
        <translation>Относительная мощность полосы: недоступна.</translation>
    </message>
    <message>
        <source>Relative band power: %1% of total spectral power (excluding zero frequency).</source>
        <translation>Относительная мощность полосы: %1% от полной спектральной мощности (без нулевой частоты).</translation>
    </message>
</context>
<context>
    <name>Application</name>
    <message>
        <source>Video motion amplification for technical equipment.</source>
        <translation>Усиление видеодвижения для технического оборудования.</translation>
    </message>
    <message>
        <source>Enable the local MCP diagnostics interface in read-only mode.</source>
        <translation>Включить локальный диагностический интерфейс MCP в режиме только для чтения.</translation>
    </message>
    <message>
        <source>Allow the local MCP diagnostics interface to change application state.</source>
        <translation>Разрешить локальному диагностическому интерфейсу MCP изменять состояние программы.</translation>
    </message>
    <message>
        <source>MCP diagnostics are enabled for this application instance.</source>
        <translation>Для этого экземпляра программы включена диагностика MCP.</translation>
    </message>
    <message>
        <source>Could not start MCP diagnostics: %1</source>
        <translation>Не удалось запустить диагностику MCP: %1</translation>
    </message>
</context>
<context>
    <name>CameraConnectionDialog</name>
    <message>
        <source>Camera connection</source>
        <translation>Подключение камеры</translation>
    </message>
    <message>
        <source>Reinitializing camera…</source>
        <translation>Повторная инициализация камеры…</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Подключение…</translation>
    </message>
    <message>
        <source>Recovering connection…</source>
        <translation>Восстановление подключения…</translation>
    </message>
    <message>
        <source>Searching for other cameras…</source>
        <translation>Поиск других камер…</translation>
    </message>
    <message>
        <source>Searching for cameras…</source>
        <translation>Поиск камер…</translation>
    </message>
    <message>
        <source>Turn on the camera and connect it with a USB data cable.</source>
        <translation>Включите камеру и подключите её USB-кабелем для передачи данных.</translation>
    </message>
    <message>
        <source>Find camera</source>
        <translation>Найти камеру</translation>
    </message>
    <message>
        <source>Cancel search</source>
        <translation>Отменить поиск</translation>
    </message>
    <message>
        <source>No cameras found</source>
        <translation>Камеры не найдены</translation>
    </message>
    <message>
        <source>Select a camera</source>
        <translation>Выберите камеру</translation>
    </message>
    <message>
        <source>Detected camera</source>
        <translation>Обнаруженная камера</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключить</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Retry connection</source>
        <translation>Повторить подключение</translation>
    </message>
    <message>
        <source>Reinitialize camera</source>
        <translation>Повторно инициализировать камеру</translation>
    </message>
    <message>
        <source>Use the camera&apos;s current settings and start a new session. Existing videos are kept.</source>
        <translation>Использовать текущие настройки камеры и начать новый сеанс. Существующие видео сохраняются.</translation>
    </message>
</context>
<context>
    <name>CameraLiveViewport</name>
    <message>
        <source>Preparing recording…</source>
        <translation>Подготовка записи…</translation>
    </message>
    <message>
        <source>Starting recording…</source>
        <translation>Запуск записи…</translation>
    </message>
    <message>
        <source>Recording on camera: %1 s</source>
        <translation>Запись на камере: %1 с</translation>
    </message>
    <message>
        <source>Recording on camera</source>
        <translation>Запись на камере</translation>
    </message>
    <message>
        <source>Finalizing recording…</source>
        <translation>Завершение записи…</translation>
    </message>
    <message>
        <source>Recording is ready to save</source>
        <translation>Запись готова к сохранению</translation>
    </message>
    <message>
        <source>Downloading original recording…</source>
        <translation>Загрузка исходной записи…</translation>
    </message>
    <message>
        <source>Combining recording into one MP4…</source>
        <translation>Объединение записи в один файл MP4…</translation>
    </message>
    <message>
        <source>Restoring camera settings…</source>
        <translation>Восстановление настроек камеры…</translation>
    </message>
    <message>
        <source>Reinitializing camera…</source>
        <translation>Повторная инициализация камеры…</translation>
    </message>
    <message>
        <source>Camera recording state is unknown</source>
        <translation>Состояние записи камеры неизвестно</translation>
    </message>
    <message>
        <source>Camera operation failed</source>
        <translation>Операция с камерой не удалась</translation>
    </message>
    <message>
        <source>Connect a camera to view live video</source>
        <translation>Подключите камеру, чтобы видеть живое видео</translation>
    </message>
    <message>
        <source>Live video is unavailable</source>
        <translation>Живое видео недоступно</translation>
    </message>
    <message>
        <source>Waiting for live video…</source>
        <translation>Ожидание живого видео…</translation>
    </message>
    <message>
        <source>Camera live view</source>
        <translation>Живое видео с камеры</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>Recording duration</source>
        <translation>Длительность записи</translation>
    </message>
    <message>
        <source>Start recording on camera</source>
        <translation>Начать запись на камере</translation>
    </message>
    <message>
        <source>Save recording…</source>
        <translation>Сохранить запись…</translation>
    </message>
    <message>
        <source>Cancel saving</source>
        <translation>Отменить сохранение</translation>
    </message>
    <message>
        <source>Reinitialize camera</source>
        <translation>Повторно инициализировать камеру</translation>
    </message>
    <message>
        <source>Use the camera&apos;s current settings and start a new session. Existing videos are kept.</source>
        <translation>Использовать текущие настройки камеры и начать новый сеанс. Существующие видео сохраняются.</translation>
    </message>
    <message>
        <source>Restore camera settings</source>
        <translation>Восстановить настройки камеры</translation>
    </message>
    <message>
        <source>Retry live view</source>
        <translation>Повторить живое видео</translation>
    </message>
</context>
<context>
    <name>CameraReinitializeConfirmation</name>
    <message>
        <source>Reinitialize camera?</source>
        <translation>Повторно инициализировать камеру?</translation>
    </message>
    <message>
        <source>The recording has not been saved yet. It stays on the camera&apos;s memory card, but after the reinitialization it will no longer be offered for saving here.</source>
        <translation>Запись ещё не сохранена. Она останется на карте памяти камеры, но после повторной инициализации программа больше не предложит её сохранить.</translation>
    </message>
    <message>
        <source>Reinitialize</source>
        <translation>Инициализировать повторно</translation>
    </message>
    <message>
        <source>Keep recording</source>
        <translation>Оставить запись</translation>
    </message>
</context>
<context>
    <name>CompareWorkspace</name>
    <message>
        <source>Source video</source>
        <translation>Исходное видео</translation>
    </message>
    <message>
        <source>Vibration amplification</source>
        <translation>Усиление вибрации</translation>
    </message>
</context>
<context>
    <name>DiagnosticTracePlot</name>
    <message>
        <source>Spectrum interval: %1–%2 s (end exclusive)</source>
        <translation>Интервал спектра: %1–%2 с (конец не включается)</translation>
    </message>
    <message>
        <source>No accepted interval for the local spectrum.</source>
        <translation>Нет принятого интервала для локального спектра.</translation>
    </message>
    <message>
        <source>Temporal signal navigation</source>
        <translation>Навигация по временному сигналу</translation>
    </message>
    <message>
        <source>What the graph shows
This is the calculated phase signal at the image point selected in Analysis points. X is blue and Y yellow; values are in radians, not millimetres. Time is measured from the start of the selected fragment. The point stays at a fixed image location.</source>
        <translation>Что показывает график
Это рассчитанный фазовый сигнал в точке изображения, выбранной в разделе «Точки анализа». X — синий, Y — жёлтый; значения в радианах, а не в миллиметрах. Время отсчитывается от начала выбранного фрагмента. Точка остаётся в фиксированном месте изображения.</translation>
    </message>
    <message>
        <source>How to navigate
Use the wheel to zoom around the pointer, drag to move along time, and double-click to show the whole fragment. Return to Analysis points to select a different location. Remove trend subtracts a slow linear change from each complete usable section; it affects this graph only and leaves the original data unchanged.</source>
        <translation>Как перемещаться
Колесо мыши масштабирует вокруг указателя, перетаскивание сдвигает по времени, двойной щелчок показывает весь фрагмент. Чтобы выбрать другое место, вернитесь к точкам анализа. «Удалить тренд» вычитает медленное линейное изменение из каждого полного пригодного участка; это влияет только на этот график и не меняет исходные данные.</translation>
    </message>
    <message>
        <source>How to read the drawing
Green marks the accepted section used for this point&apos;s local spectrum. Red marks missing samples or overview intervals containing a gap. At a wide time scale, each separate vertical bar shows the minimum and maximum within a time interval; it is not a connected oscillation curve. Zoom in to inspect individual samples.</source>
        <translation>Как читать график
Зелёным отмечен принятый участок, по которому рассчитан локальный спектр этой точки. Красным отмечены пропущенные отсчёты или интервалы обзора с разрывом. В крупном масштабе времени каждая отдельная вертикальная полоса показывает минимум и максимум в интервале времени; это не связная кривая колебания. Увеличьте масштаб, чтобы увидеть отдельные отсчёты.</translation>
    </message>
    <message>
        <source>Limitations
The overview is limited to about 2048 displayed intervals, so a long recording does not show every sample at once. Gaps are preserved and never filled by interpolation. After a gap, the calculated phase starts from zero again; offsets across gaps cannot be compared. A large signal value does not by itself imply a large physical displacement.</source>
        <translation>Ограничения
Обзор ограничен примерно 2048 отображаемыми интервалами, поэтому длинная запись не показывает все отсчёты сразу. Разрывы сохраняются и никогда не заполняются интерполяцией. После разрыва рассчитанная фаза снова начинается с нуля; смещения по разные стороны разрыва нельзя сравнивать. Большое значение сигнала само по себе не означает большого физического перемещения.</translation>
    </message>
    <message>
        <source>Phase signal, rad · X: blue · Y: yellow</source>
        <translation>Фазовый сигнал, рад · X: синий · Y: жёлтый</translation>
    </message>
    <message>
        <source>Remove trend</source>
        <translation>Удалить тренд</translation>
    </message>
    <message>
        <source>Time from fragment start, s</source>
        <translation>Время от начала фрагмента, с</translation>
    </message>
    <message>
        <source>No temporal signal is available for this point.</source>
        <translation>Для этой точки нет временного сигнала.</translation>
    </message>
</context>
<context>
    <name>EmptySourceView</name>
    <message>
        <source>Embedded FFmpeg libraries are unavailable</source>
        <translation>Встроенные библиотеки FFmpeg недоступны</translation>
    </message>
    <message>
        <source>Cancelling video analysis…</source>
        <translation>Отмена анализа видео…</translation>
    </message>
    <message>
        <source>Analyzing video…</source>
        <translation>Анализ видео…</translation>
    </message>
    <message>
        <source>Could not analyze video</source>
        <translation>Не удалось проанализировать видео</translation>
    </message>
    <message>
        <source>Video analysis was cancelled</source>
        <translation>Анализ видео отменён</translation>
    </message>
    <message>
        <source>Drop a video here</source>
        <translation>Перетащите видео сюда</translation>
    </message>
    <message>
        <source>Waiting for metadata analysis to stop safely.</source>
        <translation>Ожидание безопасной остановки анализа метаданных.</translation>
    </message>
    <message>
        <source>Reading metadata and checking frame timestamps. The interface remains available.</source>
        <translation>Чтение метаданных и проверка временных меток кадров. Интерфейс остаётся доступным.</translation>
    </message>
    <message>
        <source>Choose this file again or open another video.</source>
        <translation>Выберите этот файл снова или откройте другое видео.</translation>
    </message>
    <message>
        <source>Choose an MP4, MOV or AVI file. The original file will remain unchanged.</source>
        <translation>Выберите файл MP4, MOV или AVI. Исходный файл останется без изменений.</translation>
    </message>
    <message>
        <source>Video file drop area</source>
        <translation>Область для перетаскивания видеофайла</translation>
    </message>
    <message>
        <source>Choose another file</source>
        <translation>Выбрать другой файл</translation>
    </message>
    <message>
        <source>Choose video</source>
        <translation>Выбрать видео</translation>
    </message>
    <message>
        <source>Open the system file dialog</source>
        <translation>Открыть системный диалог выбора файла</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Отмена…</translation>
    </message>
    <message>
        <source>Cancel analysis</source>
        <translation>Отменить анализ</translation>
    </message>
    <message>
        <source>Stop source video analysis</source>
        <translation>Остановить анализ исходного видео</translation>
    </message>
</context>
<context>
    <name>FrequencyFilterHelperDialog</name>
    <message>
        <source>Frequency filter helper</source>
        <translation>Помощник настройки частотного фильтра</translation>
    </message>
    <message>
        <source>Choose a filter band around the shaft rotation frequency: enter the speed, select a harmonic and half-width, then apply the band.</source>
        <translation>Выберите полосу фильтра вокруг частоты вращения вала: введите частоту вращения, выберите гармонику и полуширину, затем примените полосу.</translation>
    </message>
    <message>
        <source>Apply band changes the filter settings only. Close this helper, then choose Start amplification in Vibration amplification.</source>
        <translation>Кнопка «Применить полосу» меняет только настройки фильтра. Закройте помощник и нажмите «Начать усиление» в окне «Усиление вибрации».</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>HelpButton</name>
    <message>
        <source>Help: %1</source>
        <translation>Справка: %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>LocalSpectrumPlot</name>
    <message>
        <source>Local spectrum of the selected point</source>
        <translation>Локальный спектр выбранной точки</translation>
    </message>
    <message>
        <source>What the graph shows
This spectrum belongs only to the point selected in Analysis points. It uses that point&apos;s longest accepted continuous signal section. The horizontal axis is frequency in hertz; power is normalized within this point so that its strongest spectral value is 1.</source>
        <translation>Что показывает график
Этот спектр относится только к точке, выбранной в разделе «Точки анализа». Он использует самый длинный принятый непрерывный участок сигнала этой точки. Горизонтальная ось — частота в герцах; мощность нормирована внутри точки так, что её наибольшее спектральное значение равно 1.</translation>
    </message>
    <message>
        <source>How to read the labels
Frequency labels beneath the axis identify local candidates that passed the selection rules. Leader lines point to their exact positions. These are candidates of this point, not copies of the overall spectrum&apos;s labels. The peak value below the graph is the strongest positive-frequency bin, which does not necessarily qualify as a candidate.</source>
        <translation>Как читать подписи
Подписи частот под осью обозначают локальных кандидатов, прошедших правила отбора. Выносные линии указывают их точное положение. Это кандидаты данной точки, а не копии подписей общего спектра. Пиковое значение под графиком — наибольший бин положительной частоты, который не обязательно является кандидатом.</translation>
    </message>
    <message>
        <source>How to compare
Open the temporal signal to examine the section used for calculation, or return to the image and choose another point. A local peak close to an overall-spectrum candidate can help locate where that image signal is present. The message below this help describes the current local calculation.</source>
        <translation>Как сравнивать
Откройте временной сигнал, чтобы изучить участок, использованный для расчёта, или вернитесь к изображению и выберите другую точку. Локальный пик рядом с кандидатом общего спектра помогает найти, где присутствует этот сигнал изображения. Сообщение под этой справкой описывает текущий локальный расчёт.</translation>
    </message>
    <message>
        <source>Limitations
A linear trend is always removed for this spectrum, independently of the Remove trend switch in the temporal view. Each point is normalized separately, so equal graph heights do not mean equal signal amplitudes between points. Frequency-grid spacing is not guaranteed frequency accuracy, and this graph does not measure physical displacement.</source>
        <translation>Ограничения
Для этого спектра линейный тренд удаляется всегда, независимо от переключателя «Удалить тренд» во временном представлении. Каждая точка нормируется отдельно, поэтому одинаковая высота графиков не означает одинаковой амплитуды сигнала в разных точках. Шаг частотной сетки не является гарантированной точностью частоты, и этот график не измеряет физическое перемещение.</translation>
    </message>
    <message>
        <source>Local spectrum</source>
        <translation>Локальный спектр</translation>
    </message>
    <message>
        <source>Frequency, Hz · relative power · peak %1 Hz · grid %2 Hz</source>
        <translation>Частота, Гц · относительная мощность · пик %1 Гц · сетка %2 Гц</translation>
    </message>
    <message>
        <source>Frequency, Hz · relative power · grid %1 Hz</source>
        <translation>Частота, Гц · относительная мощность · сетка %1 Гц</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Open source video</source>
        <translation>Открыть исходное видео</translation>
    </message>
    <message>
        <source>Video files (*.mp4 *.mov *.avi)</source>
        <translation>Видеофайлы (*.mp4 *.mov *.avi)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>Save analysis result</source>
        <translation>Сохранить результат анализа</translation>
    </message>
    <message>
        <source>MP4 video (*.mp4)</source>
        <translation>Видео MP4 (*.mp4)</translation>
    </message>
    <message>
        <source>Save camera recording</source>
        <translation>Сохранить запись камеры</translation>
    </message>
    <message>
        <source>Unsaved analysis result</source>
        <translation>Несохранённый результат анализа</translation>
    </message>
    <message>
        <source>The analysis result has not been saved. Save it before continuing?</source>
        <translation>Результат анализа не сохранён. Сохранить его, прежде чем продолжить?</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Отбросить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Operation in progress</source>
        <translation>Выполняется операция</translation>
    </message>
    <message>
        <source>Cancel the current operation and close the application after it stops?</source>
        <translation>Отменить текущую операцию и закрыть программу после её остановки?</translation>
    </message>
    <message>
        <source>Camera is still active</source>
        <translation>Камера всё ещё активна</translation>
    </message>
    <message>
        <source>The camera may be recording, busy or disconnected. Stay to restore the connection, or close without changing the camera. Recording will not be stopped; original camera control may still need to be restored.</source>
        <translation>Камера может вести запись, быть занята или отключена. Останьтесь, чтобы восстановить соединение, или закройте программу, не меняя состояние камеры. Запись не будет остановлена; может потребоваться восстановить исходное управление камерой.</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Остаться</translation>
    </message>
    <message>
        <source>Close without changing camera</source>
        <translation>Закрыть, не меняя состояние камеры</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Vidizi analysis application
VEXO</source>
        <translation>Программа анализа Vidizi
VEXO</translation>
    </message>
</context>
<context>
    <name>NumericField</name>
    <message>
        <source>Allowed range: %1 to %2</source>
        <translation>Допустимый диапазон: от %1 до %2</translation>
    </message>
</context>
<context>
    <name>PlaybackTimeline</name>
    <message>
        <source>Video timeline</source>
        <translation>Шкала времени видео</translation>
    </message>
    <message>
        <source>Choose the first and last frames of the analysis fragment</source>
        <translation>Выберите первый и последний кадры фрагмента анализа</translation>
    </message>
    <message>
        <source>Video navigation is unavailable</source>
        <translation>Навигация по видео недоступна</translation>
    </message>
    <message>
        <source>In: frame %1</source>
        <translation>Начало: кадр %1</translation>
    </message>
    <message>
        <source>Out: frame %1</source>
        <translation>Конец: кадр %1</translation>
    </message>
</context>
<context>
    <name>ProcessingDialog</name>
    <message>
        <source>Vibration amplification</source>
        <translation>Усиление вибрации</translation>
    </message>
    <message>
        <source>Source recording frame rate</source>
        <translation>Частота кадров исходной записи</translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation>%1 кадр/с</translation>
    </message>
    <message>
        <source>Capture frame rate</source>
        <translation>Частота кадров съёмки</translation>
    </message>
    <message>
        <source>FPS</source>
        <translation>кадр/с</translation>
    </message>
    <message>
        <source>%1–%2 Hz</source>
        <translation>%1–%2 Гц</translation>
    </message>
    <message>
        <source>Frequency filter helper…</source>
        <translation>Помощник настройки фильтра…</translation>
    </message>
    <message>
        <source>Amplification</source>
        <translation>Усиление</translation>
    </message>
    <message>
        <source>Factor: %1</source>
        <translation>Коэффициент: %1</translation>
    </message>
    <message>
        <source>Amplification factor</source>
        <translation>Коэффициент усиления</translation>
    </message>
    <message>
        <source>Automatic · %1 threads</source>
        <translation>Автоматически · потоков: %1</translation>
    </message>
    <message>
        <source>Manual · %1 threads</source>
        <translation>Вручную · потоков: %1</translation>
    </message>
    <message>
        <source>Frame processing</source>
        <translation>Обработка кадра</translation>
    </message>
    <message>
        <source>This section is available when a frame region is selected.</source>
        <translation>Этот раздел доступен, когда выбрана область кадра.</translation>
    </message>
    <message>
        <source>Analysis region: %1 × %2 px</source>
        <translation>Область анализа: %1 × %2 пикс.</translation>
    </message>
    <message>
        <source>Optimization on</source>
        <translation>Оптимизация включена</translation>
    </message>
    <message>
        <source>Optimization off</source>
        <translation>Оптимизация выключена</translation>
    </message>
    <message>
        <source>Optimize processing for selected region</source>
        <translation>Оптимизировать обработку для выбранной области</translation>
    </message>
    <message>
        <source>The selected region uses the configured amplification; the surrounding ring uses half.</source>
        <translation>В выбранной области применяется заданное усиление, в окружающем её кольце — половина.</translation>
    </message>
    <message>
        <source>The full frame will be processed.</source>
        <translation>Будет обработан весь кадр.</translation>
    </message>
    <message>
        <source>Stationary background — not implemented yet</source>
        <translation>Неподвижный фон — пока не реализовано</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Start amplification</source>
        <translation>Начать усиление</translation>
    </message>
</context>
<context>
    <name>ProcessingResourcesPanel</name>
    <message>
        <source>Computing resources</source>
        <translation>Вычислительные ресурсы</translation>
    </message>
    <message>
        <source>Choose how many worker threads the motion processor may use.</source>
        <translation>Выберите, сколько рабочих потоков может использовать обработчик движения.</translation>
    </message>
    <message>
        <source>Automatic (recommended)</source>
        <translation>Автоматически (рекомендуется)</translation>
    </message>
    <message>
        <source>Let the application select the worker count for this computer</source>
        <translation>Программа сама выберет число рабочих потоков для этого компьютера</translation>
    </message>
    <message>
        <source>Manual worker count</source>
        <translation>Число потоков вручную</translation>
    </message>
    <message>
        <source>threads</source>
        <translation>потоков</translation>
    </message>
    <message>
        <source>Available logical processors</source>
        <translation>Доступно логических процессоров</translation>
    </message>
    <message>
        <source>Worker threads in use</source>
        <translation>Используется рабочих потоков</translation>
    </message>
    <message>
        <source>%1 threads</source>
        <translation>потоков: %1</translation>
    </message>
    <message>
        <source>The worker count is selected automatically for the available CPU.</source>
        <translation>Число потоков выбирается автоматически для доступного процессора.</translation>
    </message>
    <message>
        <source>The selected worker count will be used for motion processing.</source>
        <translation>Для обработки движения будет использовано выбранное число потоков.</translation>
    </message>
</context>
<context>
    <name>RegionOverlay</name>
    <message>
        <source>The region is too small.</source>
        <translation>Область слишком мала.</translation>
    </message>
    <message>
        <source>The region is invalid.</source>
        <translation>Область недопустима.</translation>
    </message>
    <message>
        <source>Analysis region editor</source>
        <translation>Редактор области анализа</translation>
    </message>
    <message>
        <source>Use arrow keys to move the region. Hold Shift and use arrow keys to resize it.</source>
        <translation>Перемещайте область клавишами со стрелками. Чтобы изменить её размер, удерживайте Shift и нажимайте стрелки.</translation>
    </message>
    <message>
        <source>Analysis region</source>
        <translation>Область анализа</translation>
    </message>
    <message>
        <source>Drag to draw the analysis region.</source>
        <translation>Протяните указатель, чтобы нарисовать область анализа.</translation>
    </message>
    <message>
        <source>Editing analysis region · Click outside or Enter to finish · Esc to cancel</source>
        <translation>Редактирование области анализа · Щелчок снаружи или Enter — завершить · Esc — отменить</translation>
    </message>
</context>
<context>
    <name>ReplaceFileQuestion</name>
    <message>
        <source>Replace existing file?</source>
        <translation>Заменить существующий файл?</translation>
    </message>
    <message>
        <source>A file named “%1” already exists in %2. Replacing it overwrites its contents.</source>
        <translation>Файл «%1» уже есть в папке %2. При замене его содержимое будет перезаписано.</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Keep file</source>
        <translation>Оставить файл</translation>
    </message>
</context>
<context>
    <name>RotationPanel</name>
    <message>
        <source>Rotation speed</source>
        <translation>Частота вращения</translation>
    </message>
    <message>
        <source>Reference harmonics are calculated from entered shaft speed and are not measurements.</source>
        <translation>Опорные гармоники рассчитаны по введённой частоте вращения вала и не являются результатами измерений.</translation>
    </message>
    <message>
        <source>Shaft speed</source>
        <translation>Частота вращения вала</translation>
    </message>
    <message>
        <source>RPM</source>
        <translation>об/мин</translation>
    </message>
    <message>
        <source>Filter center harmonic</source>
        <translation>Гармоника центра фильтра</translation>
    </message>
    <message>
        <source>Band half-width</source>
        <translation>Полуширина полосы</translation>
    </message>
    <message>
        <source>Apply band</source>
        <translation>Применить полосу</translation>
    </message>
    <message>
        <source>1× is RPM / 60; 2× and 3× are two and three times that frequency. Half-width extends the band by the entered percentage on each side of its center.</source>
        <translation>1× — это об/мин / 60; 2× и 3× — удвоенная и утроенная частота. Полуширина расширяет полосу на введённый процент с каждой стороны от центра.</translation>
    </message>
    <message>
        <source>Calculated band: %1–%2 Hz · Center: %3 Hz</source>
        <translation>Расчётная полоса: %1–%2 Гц · Центр: %3 Гц</translation>
    </message>
    <message>
        <source>Calculated band: enter a valid shaft speed.</source>
        <translation>Расчётная полоса: введите допустимую частоту вращения вала.</translation>
    </message>
    <message>
        <source>The calculated band must be above zero and below the Nyquist frequency.</source>
        <translation>Расчётная полоса должна лежать выше нуля и ниже частоты Найквиста.</translation>
    </message>
    <message>
        <source>Current filter band: %1–%2 Hz</source>
        <translation>Текущая полоса фильтра: %1–%2 Гц</translation>
    </message>
    <message>
        <source>Harmonic cards below refer to the current filter band, not the calculated band above.</source>
        <translation>Карточки гармоник ниже относятся к текущей полосе фильтра, а не к расчётной полосе выше.</translation>
    </message>
    <message>
        <source>%1×</source>
        <translation>%1×</translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation>%1 Гц</translation>
    </message>
    <message>
        <source>Not calculated</source>
        <translation>Не рассчитано</translation>
    </message>
    <message>
        <source>Above Nyquist</source>
        <translation>Выше частоты Найквиста</translation>
    </message>
    <message>
        <source>In selected band</source>
        <translation>В выбранной полосе</translation>
    </message>
    <message>
        <source>Outside selected band</source>
        <translation>Вне выбранной полосы</translation>
    </message>
    <message>
        <source>How to choose the band</source>
        <translation>Как выбрать полосу</translation>
    </message>
    <message>
        <source>Example: 600 RPM gives 1× = 10 Hz. A 10% half-width gives 9–11 Hz (10 Hz ± 1 Hz).</source>
        <translation>Пример: 600 об/мин дают 1× = 10 Гц. Полуширина 10% даёт 9–11 Гц (10 Гц ± 1 Гц).</translation>
    </message>
    <message>
        <source>In selected band: the reference harmonic lies within the current filter. Outside selected band: it is outside the current filter. Above Nyquist: it reaches or exceeds the capture-rate limit.</source>
        <translation>В выбранной полосе: опорная гармоника лежит внутри текущего фильтра. Вне выбранной полосы: она вне текущего фильтра. Выше частоты Найквиста: она достигает предела, заданного частотой съёмки, или превышает его.</translation>
    </message>
    <message>
        <source>Nyquist frequency is half the capture frame rate. The entire filter band must be above zero and strictly below this limit. Check the capture rate in the first section of Processing.</source>
        <translation>Частота Найквиста равна половине частоты кадров съёмки. Вся полоса фильтра должна лежать выше нуля и строго ниже этого предела. Проверьте частоту съёмки в первом разделе обработки.</translation>
    </message>
</context>
<context>
    <name>SourcePanel</name>
    <message>
        <source>Not available</source>
        <translation>Недоступно</translation>
    </message>
    <message>
        <source>Not reported</source>
        <translation>Не указана</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation>%1 - %2</translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation>%1 кадр/с</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Вручную</translation>
    </message>
    <message>
        <source>Metadata</source>
        <translation>Метаданные</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Источник</translation>
    </message>
    <message>
        <source>Stopping metadata analysis safely.</source>
        <translation>Безопасная остановка анализа метаданных.</translation>
    </message>
    <message>
        <source>Reading metadata and validating the frame time grid.</source>
        <translation>Чтение метаданных и проверка временной сетки кадров.</translation>
    </message>
    <message>
        <source>Metadata analysis completed.</source>
        <translation>Анализ метаданных завершён.</translation>
    </message>
    <message>
        <source>The source video could not be analyzed.</source>
        <translation>Не удалось проанализировать исходное видео.</translation>
    </message>
    <message>
        <source>Metadata analysis was cancelled.</source>
        <translation>Анализ метаданных отменён.</translation>
    </message>
    <message>
        <source>Open a source video to inspect its recording parameters.</source>
        <translation>Откройте исходное видео, чтобы просмотреть параметры записи.</translation>
    </message>
    <message>
        <source>Cancelling video analysis</source>
        <translation>Отмена анализа видео</translation>
    </message>
    <message>
        <source>Analyzing video</source>
        <translation>Анализ видео</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Отмена…</translation>
    </message>
    <message>
        <source>Analyzing…</source>
        <translation>Анализ…</translation>
    </message>
    <message>
        <source>Video analysis error</source>
        <translation>Ошибка анализа видео</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>Не выбран</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Путь</translation>
    </message>
    <message>
        <source>Container</source>
        <translation>Контейнер</translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation>Видеокодек</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Разрешение</translation>
    </message>
    <message>
        <source>%1 × %2 px</source>
        <translation>%1 × %2 пикс.</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>Кадры</translation>
    </message>
    <message>
        <source>Slow-motion capture frame rate</source>
        <translation>Частота кадров замедленной съёмки</translation>
    </message>
    <message>
        <source>Capture frame rate</source>
        <translation>Частота кадров съёмки</translation>
    </message>
    <message>
        <source>Time grid</source>
        <translation>Временная сетка</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Переменная</translation>
    </message>
    <message>
        <source>Constant</source>
        <translation>Постоянная</translation>
    </message>
    <message>
        <source>Capture frame rate is not available in this file. Enter the camera recording rate to calculate physical time and vibration frequencies.</source>
        <translation>В этом файле нет частоты кадров съёмки. Введите частоту записи камеры, чтобы рассчитать физическое время и частоты вибрации.</translation>
    </message>
</context>
<context>
    <name>SpectrumAnalysis</name>
    <message>
        <source>Spectrum analysis failed while allocating or processing data.</source>
        <translation>Спектральный анализ не удался при выделении памяти или обработке данных.</translation>
    </message>
    <message>
        <source>The selected frame range could not be decoded completely.</source>
        <translation>Не удалось полностью декодировать выбранный диапазон кадров.</translation>
    </message>
    <message>
        <source>Decoded frames do not match the selected uniform range.</source>
        <translation>Декодированные кадры не соответствуют выбранному равномерному диапазону.</translation>
    </message>
    <message>
        <source>The analysis region is too narrow after spatial reduction.</source>
        <translation>После пространственного уменьшения область анализа слишком узка.</translation>
    </message>
    <message>
        <source>No continuous reliable phase signals were found. Select a textured region or a shorter stable fragment.</source>
        <translation>Непрерывные надёжные фазовые сигналы не найдены. Выберите текстурированную область или более короткий устойчивый фрагмент.</translation>
    </message>
    <message>
        <source>Select automatic resource usage or a supported worker thread count.</source>
        <translation>Выберите автоматическое использование ресурсов или поддерживаемое число рабочих потоков.</translation>
    </message>
    <message>
        <source>A prepared source video is required.</source>
        <translation>Требуется подготовленное исходное видео.</translation>
    </message>
    <message>
        <source>Enter a capture frame rate greater than 0 and no greater than 10000 fps.</source>
        <translation>Введите частоту кадров съёмки больше 0 и не больше 10000 кадр/с.</translation>
    </message>
    <message>
        <source>Select a frame range inside the source video.</source>
        <translation>Выберите диапазон кадров внутри исходного видео.</translation>
    </message>
    <message>
        <source>Select between 65 and 65537 frames for spectrum analysis.</source>
        <translation>Для спектрального анализа выберите от 65 до 65537 кадров.</translation>
    </message>
    <message>
        <source>Select a region at least 32 by 32 pixels inside the frame.</source>
        <translation>Выберите внутри кадра область не меньше 32 на 32 пикселя.</translation>
    </message>
    <message>
        <source>The source exceeds the spectrum analysis limit of 32 megapixels.</source>
        <translation>Исходное видео превышает предел спектрального анализа в 32 мегапикселя.</translation>
    </message>
    <message>
        <source>Select one of the available grid densities.</source>
        <translation>Выберите одну из доступных плотностей сетки.</translation>
    </message>
    <message>
        <source>This grid supports at most %1 frames within the signal memory budget. Shorten the fragment or choose a coarser grid.</source>
        <translation>В пределах памяти для сигналов эта сетка поддерживает не более %1 кадров. Сократите фрагмент или выберите более грубую сетку.</translation>
    </message>
</context>
<context>
    <name>SpectrumBands</name>
    <message>
        <source>Frequency, Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>Band, Hz</source>
        <translation>Полоса, Гц</translation>
    </message>
    <message>
        <source>Power, %</source>
        <translation>Мощность, %</translation>
    </message>
    <message>
        <source>Contrast, dB</source>
        <translation>Контраст, дБ</translation>
    </message>
    <message>
        <source>Spatial support, %</source>
        <translation>Пространственная поддержка, %</translation>
    </message>
    <message>
        <source>Detected frequency bands</source>
        <translation>Найденные частотные полосы</translation>
    </message>
    <message>
        <source>What the table shows
Bands lists up to 20 candidates found in the overall spectrum. Each row gives the peak frequency, proposed interval, band power, contrast and spatial support. The list does not change when you zoom the graph.</source>
        <translation>Что показывает таблица
В «Полосах» перечислено до 20 кандидатов, найденных в общем спектре. Каждая строка содержит частоту пика, предлагаемый интервал, мощность полосы, контраст и пространственную поддержку. Список не меняется при масштабировании графика.</translation>
    </message>
    <message>
        <source>How to use it
Click a row to choose that band for the power map and that candidate frequency for relative phase. The selected interval is highlighted. On a narrow panel, scroll horizontally to see all columns. Hover over a row if a number is shortened.</source>
        <translation>Как пользоваться
Щёлкните строку, чтобы выбрать эту полосу для карты мощности и частоту кандидата для относительной фазы. Выбранный интервал выделяется. На узкой панели прокрутите по горизонтали, чтобы увидеть все столбцы. Наведите указатель на строку, если число сокращено.</translation>
    </message>
    <message>
        <source>How to read power
Power, % is the integral over the band&apos;s frequencies as a share of total spectral power, excluding the zero-frequency value. It is not the height of the peak. Bands can overlap, so their percentages may add up to more than 100%. A dash means the value is unavailable. This percentage differs from the map color value, which compares points within one band and assigns 1 to its strongest point.</source>
        <translation>Как читать мощность
Мощность, % — интеграл по частотам полосы как доля полной спектральной мощности без значения нулевой частоты. Это не высота пика. Полосы могут перекрываться, поэтому их проценты в сумме могут превышать 100%. Прочерк означает, что значение недоступно. Этот процент отличается от значения цвета карты, которое сравнивает точки внутри одной полосы и присваивает 1 самой сильной точке.</translation>
    </message>
    <message>
        <source>Other indicators and limits
Contrast compares the peak with its nearby background: 10 dB means ten times the power, and 20 dB means a hundred times. This is not sound level or displacement. Spatial support is the percentage of accepted analysis points supporting the peak, not the percentage of image area and not a probability. A listed candidate still needs interpretation together with the video, map and point signals.</source>
        <translation>Другие показатели и ограничения
Контраст сравнивает пик с ближайшим фоном: 10 дБ означают в десять раз большую мощность, а 20 дБ — в сто раз. Это не уровень звука и не перемещение. Пространственная поддержка — доля принятых точек анализа, подтверждающих пик, а не доля площади изображения и не вероятность. Кандидат из списка всё равно требует интерпретации вместе с видео, картой и сигналами точек.</translation>
    </message>
    <message>
        <source>No prominent frequency candidates found.</source>
        <translation>Выраженные частотные кандидаты не найдены.</translation>
    </message>
    <message>
        <source>Band at %1 Hz</source>
        <translation>Полоса на %1 Гц</translation>
    </message>
    <message>
        <source>Apply in vibration amplifier</source>
        <translation>Применить в усилителе вибраций</translation>
    </message>
</context>
<context>
    <name>SpectrumDiagnostics</name>
    <message>
        <source>Point %1: %2 · valid samples %3% · gaps %4</source>
        <translation>Точка %1: %2 · пригодные отсчёты %3% · разрывы %4</translation>
    </message>
    <message>
        <source>Accepted</source>
        <translation>Принята</translation>
    </message>
    <message>
        <source>Excluded</source>
        <translation>Исключена</translation>
    </message>
    <message>
        <source>Select a point on the frame.</source>
        <translation>Выберите точку на кадре.</translation>
    </message>
    <message>
        <source>Point reliability and phase signals</source>
        <translation>Надёжность точек и фазовые сигналы</translation>
    </message>
    <message>
        <source>What the points show
The image shows the fixed locations used to calculate signals in the selected region. Green points were accepted for the spectrum; red points were excluded. The markers do not follow moving objects or material particles.</source>
        <translation>Что показывают точки
На изображении показаны фиксированные места, в которых рассчитывались сигналы в выбранной области. Зелёные точки приняты для спектра; красные исключены. Маркеры не следуют за движущимися объектами или частицами материала.</translation>
    </message>
    <message>
        <source>How to inspect a point
Click a marker on the frame. The temporal-signal and local-spectrum buttons then open views for that selected point. Use Back to analysis points to choose another location. The selected point is preserved when you switch between its views.</source>
        <translation>Как изучить точку
Щёлкните маркер на кадре. Кнопки временного сигнала и локального спектра откроют представления для выбранной точки. Кнопка «Назад к точкам анализа» позволяет выбрать другое место. Выбранная точка сохраняется при переключении между её представлениями.</translation>
    </message>
    <message>
        <source>How to read the details
The information below this help includes the chosen grid, accepted sample fraction, gaps and the reason for accepting or excluding the point. A gap is an interval with no usable signal. The spectrum uses the longest continuous usable section, with at least 64 samples and at least 25% of the selected fragment. Repeatability is not evaluated for recovered incomplete sections.</source>
        <translation>Как читать подробности
Сведения под этой справкой включают выбранную сетку, долю принятых отсчётов, разрывы и причину принятия или исключения точки. Разрыв — интервал без пригодного сигнала. Спектр использует самый длинный непрерывный пригодный участок не короче 64 отсчётов и не менее 25% выбранного фрагмента. Повторяемость для восстановленных неполных участков не оценивается.</translation>
    </message>
    <message>
        <source>Limitations
Red does not mean that there is no vibration. A smooth area, blurred detail, large movement or signal interruption can make a location unsuitable. The diagnostics describe the latest completed analysis and may differ from an older successful spectrum. An outdated-settings warning means that the displayed data need recalculation for the current source settings.</source>
        <translation>Ограничения
Красный цвет не означает отсутствия вибрации. Гладкая область, размытые детали, крупное движение или прерывание сигнала могут сделать место непригодным. Диагностика описывает последний завершённый анализ и может отличаться от более раннего успешного спектра. Предупреждение об устаревших настройках означает, что показанные данные нужно пересчитать для текущих настроек источника.</translation>
    </message>
    <message>
        <source>Back to analysis points</source>
        <translation>Назад к точкам анализа</translation>
    </message>
    <message>
        <source>Temporal signal of the selected point</source>
        <translation>Временной сигнал выбранной точки</translation>
    </message>
    <message>
        <source>Local spectrum of the selected point</source>
        <translation>Локальный спектр выбранной точки</translation>
    </message>
    <message>
        <source>Temporal signal · point %1</source>
        <translation>Временной сигнал · точка %1</translation>
    </message>
    <message>
        <source>Local spectrum · point %1</source>
        <translation>Локальный спектр · точка %1</translation>
    </message>
    <message>
        <source>These diagnostics use earlier source settings.</source>
        <translation>Эта диагностика использует прежние настройки источника.</translation>
    </message>
    <message>
        <source>Point %1: %2</source>
        <translation>Точка %1: %2</translation>
    </message>
</context>
<context>
    <name>SpectrumDialog</name>
    <message>
        <source>Vidizi spectrum analysis</source>
        <translation>Спектральный анализ Vidizi</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Calculate spectrum</source>
        <translation>Рассчитать спектр</translation>
    </message>
    <message>
        <source>What will be calculated
Spectral analysis uses the original video, the shared selected region and the current frame interval. Amplification settings do not change this calculation. The whole available frequency range is calculated; you choose a band afterwards.</source>
        <translation>Что будет рассчитано
Спектральный анализ использует исходное видео, общую выбранную область и текущий интервал кадров. Настройки усиления не влияют на этот расчёт. Рассчитывается весь доступный диапазон частот; полосу вы выбираете потом.</translation>
    </message>
    <message>
        <source>How to set the parameters
Enter the camera recording frame rate. For slow-motion footage, this may differ from the file&apos;s playback rate. Choose the point density: a denser grid examines more image locations, but needs more memory. Read the proposed grid and any validation message before starting.</source>
        <translation>Как задать параметры
Введите частоту кадров записи камеры. Для замедленной съёмки она может отличаться от частоты воспроизведения файла. Выберите плотность точек: более плотная сетка исследует больше мест изображения, но требует больше памяти. Перед запуском прочитайте предлагаемую сетку и сообщения проверки.</translation>
    </message>
    <message>
        <source>How the grid is limited
The program first reduces large frames for analysis. Each grid cell must retain at least 4 × 4 analysis pixels, so a small region may use fewer points than requested. The program does not enlarge the image or invent extra points. Signal storage is shared by all points, so a denser grid may require a shorter frame interval.</source>
        <translation>Чем ограничена сетка
Сначала программа уменьшает большие кадры для анализа. Каждая ячейка сетки должна сохранять не меньше 4 × 4 пикселей анализа, поэтому в малой области точек может быть меньше запрошенного. Программа не увеличивает изображение и не придумывает дополнительные точки. Память сигналов общая для всех точек, поэтому более плотная сетка может потребовать более короткого интервала кадров.</translation>
    </message>
    <message>
        <source>When settings take effect
Calculate spectrum accepts the entered frame rate, density and worker limit only if the request passes validation. Cancel leaves these draft values unapplied. The recording-rate setting is shared with the source video.</source>
        <translation>Когда настройки вступают в силу
«Рассчитать спектр» принимает введённые частоту кадров, плотность и ограничение потоков только если запрос проходит проверку. «Отмена» оставляет эти черновые значения неприменёнными. Настройка частоты записи общая с исходным видео.</translation>
    </message>
    <message>
        <source>Computing resources
Automatic mode selects a worker thread limit for this computer using the same policy as vibration amplification. You can also enter a supported limit manually. This spectrum setting is independent of amplification. Short tasks or memory limits may cause the program to use fewer threads. The worker count does not change the analysis parameters. This limit applies to computation; video decoding and the interface have their own threads. Selecting one worker does not restrict the whole application to one thread.</source>
        <translation>Вычислительные ресурсы
Автоматический режим выбирает ограничение рабочих потоков для этого компьютера по тому же правилу, что и усиление вибраций. Можно также ввести поддерживаемое ограничение вручную. Эта настройка спектра не зависит от усиления. Короткие задачи или ограничения памяти могут привести к использованию меньшего числа потоков. Число потоков не меняет параметры анализа. Это ограничение относится к вычислениям; декодирование видео и интерфейс имеют собственные потоки. Выбор одного потока не ограничивает всё приложение одним потоком.</translation>
    </message>
    <message>
        <source>Capture frame rate</source>
        <translation>Частота кадров съёмки</translation>
    </message>
    <message>
        <source>FPS</source>
        <translation>кадр/с</translation>
    </message>
    <message>
        <source>Spectrum parameters</source>
        <translation>Параметры спектра</translation>
    </message>
    <message>
        <source>Point density</source>
        <translation>Плотность точек</translation>
    </message>
    <message>
        <source>%1 × %2 (%3 points)</source>
        <translation>%1 × %2 (%3 точек)</translation>
    </message>
    <message>
        <source>Computing resources</source>
        <translation>Вычислительные ресурсы</translation>
    </message>
    <message>
        <source>Choose how many worker threads spectral analysis may use.</source>
        <translation>Выберите, сколько рабочих потоков может использовать спектральный анализ.</translation>
    </message>
    <message>
        <source>Automatic · %1 threads</source>
        <translation>Автоматически · потоков: %1</translation>
    </message>
    <message>
        <source>Manual · %1 threads</source>
        <translation>Вручную · потоков: %1</translation>
    </message>
    <message>
        <source>Automatic (recommended)</source>
        <translation>Автоматически (рекомендуется)</translation>
    </message>
    <message>
        <source>Let the application select the worker count for this computer</source>
        <translation>Приложение само выберет число потоков для этого компьютера</translation>
    </message>
    <message>
        <source>Manual worker count</source>
        <translation>Число потоков вручную</translation>
    </message>
    <message>
        <source>threads</source>
        <translation>потоков</translation>
    </message>
    <message>
        <source>Available logical processors</source>
        <translation>Доступные логические процессоры</translation>
    </message>
    <message>
        <source>Worker thread budget</source>
        <translation>Бюджет рабочих потоков</translation>
    </message>
    <message>
        <source>%1 threads</source>
        <translation>Потоков: %1</translation>
    </message>
</context>
<context>
    <name>SpectrumMap</name>
    <message>
        <source>Relative phase map</source>
        <translation>Карта относительной фазы</translation>
    </message>
    <message>
        <source>Selected band map: %1–%2 Hz</source>
        <translation>Карта выбранной полосы: %1–%2 Гц</translation>
    </message>
    <message>
        <source>Relative phase of the selected component</source>
        <translation>Относительная фаза выбранной составляющей</translation>
    </message>
    <message>
        <source>Reading the band map</source>
        <translation>Как читать карту полосы</translation>
    </message>
    <message>
        <source>What relative phase means
This page compares the timing of one calculated signal component at a selected candidate frequency. Click a point on the image to make it the reference: its phase is zero. Positive angles mean the component leads the reference, and negative angles mean it lags. The color scale is circular: -180° and +180° describe the same phase difference.

How to calculate
Choose a frequency candidate from the common list, choose component X or Y above the map, click a reference point, then press Calculate phase. Changing the reference, component or candidate requires another calculation. Selecting a band on the spectrum clears the phase frequency; choose a candidate again. The power map has its own page and does not need a phase calculation.

How to read a cell
Hover over a cell to see its phase, the common time interval and the fit fraction: how much of the compared signals is explained by an oscillation at the chosen frequency after removing a slow linear trend. It is not a probability of correctness. Transparent cells have no accepted phase estimate; they remain clickable so you can inspect the reason or choose another reference. Different pairs can use different time intervals.

How estimates are selected
A pair needs at least 128 consecutive samples and at least four periods in each half of its common interval. The explained energy fraction must be at least 0.30 for both signals and both halves, and the phase difference must change by no more than 30° between halves. The reference is also checked on its own interval. These are practical selection rules, not a guarantee that nearby frequencies are separated.

Physical limits
X and Y are components of the calculated image phase signal and depend on local image structure. Similar phases or a difference near 180° do not prove that physical parts move together or in opposite directions. The map does not measure displacement in millimetres.</source>
        <translation>Что означает относительная фаза
Эта страница сравнивает временные соотношения одной рассчитанной составляющей сигнала на выбранной частоте кандидата. Щёлкните точку изображения, чтобы сделать её опорной: её фаза равна нулю. Положительные углы означают, что составляющая опережает опорную, отрицательные — что отстаёт. Цветовая шкала круговая: -180° и +180° описывают одну и ту же разность фаз.

Как рассчитать
Выберите частотного кандидата в общем списке, выберите составляющую X или Y над картой, щёлкните опорную точку и нажмите «Рассчитать фазу». Смена опорной точки, составляющей или кандидата требует нового расчёта. Выбор полосы на спектре сбрасывает частоту фазы; снова выберите кандидата. У карты мощности своя страница, и ей не нужен расчёт фазы.

Как читать ячейку
Наведите указатель на ячейку, чтобы увидеть её фазу, общий интервал времени и долю аппроксимации: какая часть сравниваемых сигналов объясняется колебанием на выбранной частоте после удаления медленного линейного тренда. Это не вероятность правильности. Прозрачные ячейки не имеют принятой оценки фазы; по ним можно щёлкать, чтобы узнать причину или выбрать другую опорную точку. Разные пары могут использовать разные интервалы времени.

Как отбираются оценки
Паре нужно не менее 128 последовательных отсчётов и не менее четырёх периодов в каждой половине общего интервала. Доля объяснённой энергии должна быть не меньше 0,30 для обоих сигналов и обеих половин, а разность фаз должна меняться между половинами не более чем на 30°. Опорная точка также проверяется на собственном интервале. Это практические правила отбора, а не гарантия разделения близких частот.

Физические ограничения
X и Y — составляющие рассчитанного фазового сигнала изображения, зависящие от локальной структуры изображения. Близкие фазы или разность около 180° не доказывают, что физические части движутся вместе или в противоположных направлениях. Карта не измеряет перемещение в миллиметрах.</translation>
    </message>
    <message>
        <source>What the map shows
The background is the first frame of the analyzed fragment. Each colored cell represents one fixed image point, marked by a small circle. The circle is a location where the signal was measured, not a tracked particle. The cell color is based on that point; it is not a separate measurement at every pixel.

How to use it
Choose a candidate from the list above the map or in Bands, or select a band by dragging on the spectrum. The map updates from the saved signals without repeating the video analysis. Hover over a cell to read that point&apos;s strongest frequency within the band and its relative band power. The map settings button switches between logarithmic and linear colors.

How to read the colors
The strongest usable point in the selected band has value 1. Other points are shown relative to it: dark purple is weaker and yellow stronger. The default logarithmic scale makes weak values more visible. Values below 0.0001 are hidden together with their circles on both scales. This is a relative display limit, not a physical vibration threshold. These values are not the percentages in the Bands table, which describe a band&apos;s share of the total spectrum.

Limitations
Each point uses its longest usable continuous interval; different cells can represent different time intervals. Transparent cells either have no usable estimate or fall below the display limit, so transparency does not mean zero motion. Colors do not measure displacement in millimetres. Because every map is normalized separately, equal colors in different bands do not imply equal motion strength.</source>
        <translation>Что показывает карта
Фон — первый кадр анализируемого фрагмента. Каждая цветная ячейка представляет одну фиксированную точку изображения, отмеченную небольшим кружком. Кружок — место измерения сигнала, а не отслеживаемая частица. Цвет ячейки определяется этой точкой; это не отдельное измерение в каждом пикселе.

Как пользоваться
Выберите кандидата в списке над картой или в «Полосах» либо выделите полосу перетаскиванием на спектре. Карта обновляется по сохранённым сигналам без повторного анализа видео. Наведите указатель на ячейку, чтобы узнать самую сильную частоту точки в полосе и её относительную мощность полосы. Кнопка настроек карты переключает логарифмическую и линейную шкалу цветов.

Как читать цвета
Самая сильная пригодная точка в выбранной полосе имеет значение 1. Остальные точки показаны относительно неё: тёмно-фиолетовый слабее, жёлтый сильнее. Логарифмическая шкала по умолчанию делает слабые значения заметнее. Значения ниже 0,0001 скрываются вместе с кружками на обеих шкалах. Это относительный предел отображения, а не физический порог вибрации. Эти значения не совпадают с процентами в таблице «Полосы», которые описывают долю полосы в полном спектре.

Ограничения
Каждая точка использует свой самый длинный пригодный непрерывный интервал; разные ячейки могут представлять разные интервалы времени. Прозрачные ячейки либо не имеют пригодной оценки, либо ниже предела отображения, поэтому прозрачность не означает нулевого движения. Цвета не измеряют перемещение в миллиметрах. Поскольку каждая карта нормируется отдельно, одинаковые цвета в разных полосах не означают одинаковой силы движения.</translation>
    </message>
    <message>
        <source>Local peak in band: %1 Hz; relative band power: %2</source>
        <translation>Локальный пик в полосе: %1 Гц; относительная мощность полосы: %2</translation>
    </message>
    <message>
        <source>Point %1 · phase %2° · fit fraction %3
Common interval: %4 s; duration %5 s</source>
        <translation>Точка %1 · фаза %2° · доля аппроксимации %3
Общий интервал: %4 с; длительность %5 с</translation>
    </message>
    <message>
        <source>Point %1: no phase estimate</source>
        <translation>Точка %1: нет оценки фазы</translation>
    </message>
    <message>
        <source>Reference: first analyzed frame, %1</source>
        <translation>Основа: первый анализируемый кадр, %1</translation>
    </message>
    <message>
        <source>Reference point: %1</source>
        <translation>Опорная точка: %1</translation>
    </message>
    <message>
        <source>Click a point to choose the reference.</source>
        <translation>Щёлкните точку, чтобы выбрать опорную.</translation>
    </message>
    <message>
        <source>Map settings</source>
        <translation>Настройки карты</translation>
    </message>
    <message>
        <source>Logarithmic scale</source>
        <translation>Логарифмическая шкала</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>SpectrumPlot</name>
    <message>
        <source>%1 Hz · relative power %2</source>
        <translation>%1 Гц · относительная мощность %2</translation>
    </message>
    <message>
        <source>Frequency, Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>Apply in vibration amplifier</source>
        <translation>Применить в усилителе вибраций</translation>
    </message>
</context>
<context>
    <name>SpectrumResult</name>
    <message>
        <source>Spectral analysis</source>
        <translation>Спектральный анализ</translation>
    </message>
    <message>
        <source>Spectrum is outdated. Recalculate before applying a band.</source>
        <translation>Спектр устарел. Пересчитайте его перед применением полосы.</translation>
    </message>
    <message>
        <source>Spectrum calculation cancelled</source>
        <translation>Расчёт спектра отменён</translation>
    </message>
    <message>
        <source>The analysis export is being saved.</source>
        <translation>Экспорт анализа сохраняется.</translation>
    </message>
    <message>
        <source>Wait for spectrum calculation to finish before saving.</source>
        <translation>Дождитесь окончания расчёта спектра перед сохранением.</translation>
    </message>
    <message>
        <source>Wait for phase calculation to finish before saving.</source>
        <translation>Дождитесь окончания расчёта фазы перед сохранением.</translation>
    </message>
    <message>
        <source>Calculate a spectrum before saving analysis results.</source>
        <translation>Рассчитайте спектр перед сохранением результатов анализа.</translation>
    </message>
    <message>
        <source>The spectrum is outdated. Recalculate it before saving.</source>
        <translation>Спектр устарел. Пересчитайте его перед сохранением.</translation>
    </message>
    <message>
        <source>Wait for the current operation to finish before saving.</source>
        <translation>Дождитесь окончания текущей операции перед сохранением.</translation>
    </message>
    <message>
        <source>Recalculate the spectrum to obtain an exportable analysis result.</source>
        <translation>Пересчитайте спектр, чтобы получить результат анализа для экспорта.</translation>
    </message>
    <message>
        <source>Export analysis</source>
        <translation>Экспорт анализа</translation>
    </message>
    <message>
        <source>Choose a candidate for relative phase</source>
        <translation>Выберите кандидата для относительной фазы</translation>
    </message>
    <message>
        <source>Custom band: %1–%2 Hz</source>
        <translation>Своя полоса: %1–%2 Гц</translation>
    </message>
    <message>
        <source>No frequency band selected</source>
        <translation>Частотная полоса не выбрана</translation>
    </message>
    <message>
        <source>Choosing a band
The list shows each candidate frequency and its band&apos;s percentage of total spectral power, the same value as in Bands. A dash means power is unavailable. Choosing a candidate updates the band and the single frequency used for relative phase. Switching pages does not change this selection.</source>
        <translation>Выбор полосы
Список показывает каждую частоту кандидата и долю её полосы в полной спектральной мощности — то же значение, что в «Полосах». Прочерк означает, что мощность недоступна. Выбор кандидата обновляет полосу и единственную частоту для относительной фазы. Переключение страниц не меняет этот выбор.</translation>
    </message>
    <message>
        <source>A band drawn on the spectrum can be used even if it does not match a candidate. The list then shows its limits. Relative phase still needs a candidate: select one explicitly if no phase frequency is set.</source>
        <translation>Полосу, выделенную на спектре, можно использовать, даже если она не совпадает с кандидатом. Тогда список показывает её границы. Для относительной фазы всё равно нужен кандидат: выберите его явно, если частота фазы не задана.</translation>
    </message>
    <message>
        <source>Apply to vibration amplification uses the selected band to set the amplification filter; it does not start processing. In Analysis points, selecting a band does not filter the point&apos;s temporal signal or local spectrum. Those views continue to show their full available ranges.</source>
        <translation>«Применить к усилению вибраций» задаёт по выбранной полосе фильтр усиления; обработка при этом не запускается. В «Точках анализа» выбор полосы не фильтрует временной сигнал и локальный спектр точки. Эти представления по-прежнему показывают весь доступный диапазон.</translation>
    </message>
    <message>
        <source>Applying a narrow band
When applying a band to vibration amplification, its limits may be widened to suit the fragment duration. The original spectrum band stays unchanged. The wider filter may include neighboring oscillations. Read the application message before starting amplification.</source>
        <translation>Применение узкой полосы
При применении полосы к усилению вибраций её границы могут быть расширены под длительность фрагмента. Исходная полоса спектра не меняется. Более широкий фильтр может захватить соседние колебания. Прочитайте сообщение о применении перед запуском усиления.</translation>
    </message>
    <message>
        <source>What the graph shows
The horizontal axis is frequency in hertz; the vertical axis is relative power of the signal calculated from image changes. Peaks show where a repeated change is more pronounced. The highlighted background is the currently selected frequency band.</source>
        <translation>Что показывает график
Горизонтальная ось — частота в герцах; вертикальная — относительная мощность сигнала, рассчитанного по изменениям изображения. Пики показывают, где повторяющееся изменение выражено сильнее. Выделенный фон — текущая выбранная частотная полоса.</translation>
    </message>
    <message>
        <source>How to navigate
Hover over the curve to read a frequency and power value. Drag with the left mouse button to select a band; releasing the button also zooms into it. Use the wheel to change the scale around the pointer. Double-click to return to the full frequency range. The vertical scale adapts to the visible range, so a peak may look taller after zooming without its value changing.</source>
        <translation>Как перемещаться
Наведите указатель на кривую, чтобы прочитать частоту и мощность. Перетащите левой кнопкой мыши, чтобы выделить полосу; при отпускании кнопки график также масштабируется по ней. Колесо мыши меняет масштаб вокруг указателя. Двойной щелчок возвращает полный диапазон частот. Вертикальная шкала подстраивается под видимый диапазон, поэтому после масштабирования пик может выглядеть выше без изменения значения.</translation>
    </message>
    <message>
        <source>How to read the labels
The frequency labels beneath the axis mark accepted candidates. Amber leader lines connect shifted labels to their exact positions; this keeps nearby labels readable. Ordinary scale labels are only orientation marks. A fine frequency grid does not by itself mean that two nearby motions can be distinguished.</source>
        <translation>Как читать подписи
Подписи частот под осью отмечают принятых кандидатов. Янтарные выносные линии связывают сдвинутые подписи с их точным положением, чтобы близкие подписи оставались читаемыми. Обычные подписи шкалы служат лишь ориентирами. Мелкая частотная сетка сама по себе не означает, что два близких движения можно различить.</translation>
    </message>
    <message>
        <source>Where to look next
Bands lists candidate intervals and their integrated power. Analysis points opens the image locations used in the calculation and gives access to each point&apos;s temporal signal and local spectrum. Band map shows relative strength in the selected band. Relative phase compares a chosen signal component with a reference point at one candidate frequency.</source>
        <translation>Куда смотреть дальше
«Полосы» перечисляют интервалы кандидатов и их интегральную мощность. «Точки анализа» открывают места изображения, использованные в расчёте, и дают доступ к временному сигналу и локальному спектру каждой точки. «Карта полосы» показывает относительную силу в выбранной полосе. «Относительная фаза» сравнивает выбранную составляющую сигнала с опорной точкой на одной частоте кандидата.</translation>
    </message>
    <message>
        <source>Reading the spectrum</source>
        <translation>Как читать спектр</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>Спектр</translation>
    </message>
    <message>
        <source>Bands</source>
        <translation>Полосы</translation>
    </message>
    <message>
        <source>Band map</source>
        <translation>Карта полосы</translation>
    </message>
    <message>
        <source>Analysis points</source>
        <translation>Точки анализа</translation>
    </message>
    <message>
        <source>Relative phase</source>
        <translation>Относительная фаза</translation>
    </message>
    <message>
        <source>Cancel spectral analysis</source>
        <translation>Отменить спектральный анализ</translation>
    </message>
    <message>
        <source>Configure and start spectral analysis</source>
        <translation>Настроить и запустить спектральный анализ</translation>
    </message>
    <message>
        <source>%1 Hz · %2</source>
        <translation>%1 Гц · %2</translation>
    </message>
    <message>
        <source>Frequency candidate and band power</source>
        <translation>Частотный кандидат и мощность полосы</translation>
    </message>
    <message>
        <source>Component X</source>
        <translation>Составляющая X</translation>
    </message>
    <message>
        <source>Component Y</source>
        <translation>Составляющая Y</translation>
    </message>
    <message>
        <source>Phase component</source>
        <translation>Составляющая фазы</translation>
    </message>
    <message>
        <source>Cancelling phase calculation…</source>
        <translation>Отмена расчёта фазы…</translation>
    </message>
    <message>
        <source>Cancel phase calculation</source>
        <translation>Отменить расчёт фазы</translation>
    </message>
    <message>
        <source>Calculate phase</source>
        <translation>Рассчитать фазу</translation>
    </message>
    <message>
        <source>Apply to vibration amplification</source>
        <translation>Применить к усилению вибраций</translation>
    </message>
    <message>
        <source>Power map settings</source>
        <translation>Настройки карты мощности</translation>
    </message>
    <message>
        <source>Cancelling analysis…</source>
        <translation>Отмена анализа…</translation>
    </message>
    <message>
        <source>Calculating spectrum…</source>
        <translation>Расчёт спектра…</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>Band: %1–%2 Hz · grid: %3 Hz</source>
        <translation>Полоса: %1–%2 Гц · сетка: %3 Гц</translation>
    </message>
    <message>
        <source>No spectral analysis result yet</source>
        <translation>Результата спектрального анализа пока нет</translation>
    </message>
    <message>
        <source>Use the green button in the header to configure and start spectral analysis.</source>
        <translation>Нажмите зелёную кнопку в заголовке, чтобы настроить и запустить спектральный анализ.</translation>
    </message>
</context>
<context>
    <name>ThemedFileDialog</name>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>No file or folder can be opened at %1.</source>
        <translation>По пути %1 нет файла или папки, которые можно открыть.</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation>%1 КиБ</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 МиБ</translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation>%1 ГиБ</translation>
    </message>
    <message>
        <source>%1 TiB</source>
        <translation>%1 ТиБ</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 байт</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation>Папка %1 не существует.</translation>
    </message>
</context>
<context>
    <name>TransportBar</name>
    <message>
        <source>Pause video</source>
        <translation>Приостановить видео</translation>
    </message>
    <message>
        <source>Play selection</source>
        <translation>Воспроизвести выделенное</translation>
    </message>
    <message>
        <source>Previous frame</source>
        <translation>Предыдущий кадр</translation>
    </message>
    <message>
        <source>Next frame</source>
        <translation>Следующий кадр</translation>
    </message>
    <message>
        <source>Loop playback</source>
        <translation>Повтор воспроизведения</translation>
    </message>
    <message>
        <source>Frame %1 / %2</source>
        <translation>Кадр %1 / %2</translation>
    </message>
    <message>
        <source>Selected: %1 frames</source>
        <translation>Выбрано кадров: %1</translation>
    </message>
    <message>
        <source>Start moved to frame %1: irregular timing at the beginning.</source>
        <translation>Начало перенесено на кадр %1: в начале записи неравномерные интервалы кадров.</translation>
    </message>
</context>
<context>
    <name>VideoViewport</name>
    <message>
        <source>The video result is being saved.</source>
        <translation>Видеорезультат сохраняется.</translation>
    </message>
    <message>
        <source>Wait for vibration amplification to finish before saving.</source>
        <translation>Перед сохранением дождитесь завершения усиления вибрации.</translation>
    </message>
    <message>
        <source>Calculate vibration amplification before saving a video result.</source>
        <translation>Перед сохранением видеорезультата рассчитайте усиление вибрации.</translation>
    </message>
    <message>
        <source>Wait for the current operation to finish before saving.</source>
        <translation>Перед сохранением дождитесь завершения текущей операции.</translation>
    </message>
    <message>
        <source>Video saving is unavailable because the media runtime is not ready.</source>
        <translation>Сохранение видео недоступно: мультимедийные библиотеки не готовы.</translation>
    </message>
    <message>
        <source>Wait for the source video to become ready before saving.</source>
        <translation>Перед сохранением дождитесь готовности исходного видео.</translation>
    </message>
    <message>
        <source>Wait for video playback to become ready before saving.</source>
        <translation>Перед сохранением дождитесь готовности воспроизведения видео.</translation>
    </message>
    <message>
        <source>Save the existing video result; settings have changed since it was calculated.</source>
        <translation>Сохранить имеющийся видеорезультат; после его расчёта настройки изменились.</translation>
    </message>
    <message>
        <source>Pause playback and save the video result.</source>
        <translation>Приостановить воспроизведение и сохранить видеорезультат.</translation>
    </message>
    <message>
        <source>Save analysis result</source>
        <translation>Сохранить результат анализа</translation>
    </message>
    <message>
        <source>Cancel vibration amplification</source>
        <translation>Отменить усиление вибрации</translation>
    </message>
    <message>
        <source>Configure and start vibration amplification</source>
        <translation>Настроить и запустить усиление вибрации</translation>
    </message>
    <message>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Finish region editing</source>
        <translation>Завершить редактирование области</translation>
    </message>
    <message>
        <source>Select region</source>
        <translation>Выбрать область</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Reset region</source>
        <translation>Сбросить область</translation>
    </message>
    <message>
        <source>Source video frame</source>
        <translation>Кадр исходного видео</translation>
    </message>
    <message>
        <source>Analysis result frame</source>
        <translation>Кадр результата анализа</translation>
    </message>
    <message>
        <source>Cancelling analysis…</source>
        <translation>Отмена анализа…</translation>
    </message>
    <message>
        <source>Analyzing source video…</source>
        <translation>Анализ исходного видео…</translation>
    </message>
    <message>
        <source>Preparing video playback…</source>
        <translation>Подготовка воспроизведения видео…</translation>
    </message>
    <message>
        <source>Retry playback</source>
        <translation>Повторить воспроизведение</translation>
    </message>
    <message>
        <source>Analyzing selected fragment…</source>
        <translation>Анализ выбранного фрагмента…</translation>
    </message>
    <message>
        <source>No vibration amplification result yet</source>
        <translation>Результата усиления вибрации пока нет</translation>
    </message>
    <message>
        <source>Use the green button in the header to configure and start vibration amplification.</source>
        <translation>Нажмите зелёную кнопку в заголовке, чтобы настроить и запустить усиление вибрации.</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>Settings changed. The displayed result keeps its original analysis parameters.</source>
        <translation>Настройки изменились. Показанный результат сохраняет исходные параметры анализа.</translation>
    </message>
</context>
<context>
    <name>WorkspacePage</name>
    <message>
        <source>Video parameters</source>
        <translation>Параметры видео</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>WorkspaceStatusBar</name>
    <message>
        <source>Cancelling spectrum calculation…</source>
        <translation>Отмена расчёта спектра…</translation>
    </message>
    <message>
        <source>Calculating motion spectrum…</source>
        <translation>Расчёт спектра движения…</translation>
    </message>
    <message>
        <source>Cancelling result saving…</source>
        <translation>Отмена сохранения результата…</translation>
    </message>
    <message>
        <source>Saving analysis result…</source>
        <translation>Сохранение результата анализа…</translation>
    </message>
    <message>
        <source>Cancelling source video analysis…</source>
        <translation>Отмена анализа исходного видео…</translation>
    </message>
    <message>
        <source>Analyzing source video…</source>
        <translation>Анализ исходного видео…</translation>
    </message>
    <message>
        <source>Cancelling analysis…</source>
        <translation>Отмена анализа…</translation>
    </message>
    <message>
        <source>Analyzing selected fragment…</source>
        <translation>Анализ выбранного фрагмента…</translation>
    </message>
    <message>
        <source>Preparing analysis result playback…</source>
        <translation>Подготовка воспроизведения результата анализа…</translation>
    </message>
    <message>
        <source>Starting playback…</source>
        <translation>Запуск воспроизведения…</translation>
    </message>
    <message>
        <source>Pausing playback…</source>
        <translation>Приостановка воспроизведения…</translation>
    </message>
    <message>
        <source>Preparing video frame…</source>
        <translation>Подготовка кадра видео…</translation>
    </message>
    <message>
        <source>Saving the result failed</source>
        <translation>Не удалось сохранить результат</translation>
    </message>
    <message>
        <source>Video analysis cancelled</source>
        <translation>Анализ видео отменён</translation>
    </message>
    <message>
        <source>Playing selected fragment</source>
        <translation>Воспроизведение выбранного фрагмента</translation>
    </message>
    <message>
        <source>Result saved: %1</source>
        <translation>Результат сохранён: %1</translation>
    </message>
    <message>
        <source>Analysis settings have changed</source>
        <translation>Настройки анализа изменились</translation>
    </message>
    <message>
        <source>Analysis result is ready</source>
        <translation>Результат анализа готов</translation>
    </message>
    <message>
        <source>Source video is ready</source>
        <translation>Исходное видео готово</translation>
    </message>
    <message>
        <source>Ready to open a video</source>
        <translation>Готово к открытию видео</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
</context>
<context>
    <name>WorkspaceTopBar</name>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Камера</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Источник</translation>
    </message>
    <message>
        <source>Open video</source>
        <translation>Открыть видео</translation>
    </message>
    <message>
        <source>Camera…</source>
        <translation>Камера…</translation>
    </message>
    <message>
        <source>Connect camera</source>
        <translation>Подключить камеру</translation>
    </message>
    <message>
        <source>No video selected</source>
        <translation>Видео не выбрано</translation>
    </message>
    <message>
        <source>Spectral analysis</source>
        <translation>Спектральный анализ</translation>
    </message>
    <message>
        <source>Show spectral analysis</source>
        <translation>Показать спектральный анализ</translation>
    </message>
    <message>
        <source>Vibration amplification</source>
        <translation>Усиление вибрации</translation>
    </message>
    <message>
        <source>Show vibration amplification</source>
        <translation>Показать усиление вибрации</translation>
    </message>
</context>
<context>
    <name>ZavaraPanel</name>
    <message>
        <source>Frequency filter</source>
        <translation>Частотный фильтр</translation>
    </message>
    <message>
        <source>Capture %1 FPS · Nyquist %2 Hz</source>
        <translation>Съёмка %1 кадр/с · Найквист %2 Гц</translation>
    </message>
    <message>
        <source>Capture frame rate is not set</source>
        <translation>Частота кадров съёмки не задана</translation>
    </message>
    <message>
        <source>Lower frequency</source>
        <translation>Нижняя частота</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Гц</translation>
    </message>
    <message>
        <source>Upper frequency</source>
        <translation>Верхняя частота</translation>
    </message>
    <message>
        <source>Frequency band</source>
        <translation>Полоса частот</translation>
    </message>
</context>
<context>
    <name>vexo::ui::controllers::CameraController</name>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
    <message>
        <source>Live video is unavailable. Reconnect the camera.</source>
        <translation>Живое видео недоступно. Переподключите камеру.</translation>
    </message>
    <message>
        <source>Choose where to save the recording.</source>
        <translation>Выберите, куда сохранить запись.</translation>
    </message>
    <message>
        <source>Recording saved.</source>
        <translation>Запись сохранена.</translation>
    </message>
    <message>
        <source>USB camera discovery is currently available on Windows only.</source>
        <translation>Поиск камер по USB сейчас доступен только в Windows.</translation>
    </message>
    <message>
        <source>Could not read USB network adapters (system code %1).</source>
        <translation>Не удалось прочитать сетевые USB-адаптеры (системный код %1).</translation>
    </message>
    <message>
        <source>No active GoPro USB network adapter. Check the data cable and the NCM driver installed with GoPro Webcam; close the Webcam application.</source>
        <translation>Нет активного сетевого USB-адаптера GoPro. Проверьте кабель для передачи данных и драйвер NCM, установленный с GoPro Webcam; закройте приложение Webcam.</translation>
    </message>
    <message>
        <source>No active GoPro USB network adapter. Check the data cable, set the camera&apos;s USB connection to GoPro Connect and check that the kernel&apos;s cdc_ncm driver is loaded.</source>
        <translation>Нет активного сетевого USB-адаптера GoPro. Проверьте кабель для передачи данных, выберите в камере режим USB-подключения GoPro Connect и убедитесь, что драйвер ядра cdc_ncm загружен.</translation>
    </message>
    <message>
        <source>Camera discovery failed. Check the USB connection and try again.</source>
        <translation>Не удалось найти камеру. Проверьте USB-подключение и повторите попытку.</translation>
    </message>
    <message>
        <source>The selected camera is no longer available. Search again.</source>
        <translation>Выбранная камера больше недоступна. Выполните поиск снова.</translation>
    </message>
    <message>
        <source>Wait for the current camera operation to finish.</source>
        <translation>Дождитесь завершения текущей операции с камерой.</translation>
    </message>
    <message>
        <source>The camera address is not routed through the selected USB adapter. Check conflicting network connections.</source>
        <translation>Адрес камеры не маршрутизируется через выбранный USB-адаптер. Проверьте конфликтующие сетевые подключения.</translation>
    </message>
    <message>
        <source>A different camera answered. Search again before connecting.</source>
        <translation>Ответила другая камера. Перед подключением выполните поиск снова.</translation>
    </message>
    <message>
        <source>This camera or API version is not supported. HERO11 Black with Open GoPro 2.0 is required.</source>
        <translation>Эта камера или версия API не поддерживается. Требуется HERO11 Black с Open GoPro 2.0.</translation>
    </message>
    <message>
        <source>USB communication was lost. The camera may still be recording. Reconnect the same camera and retry.</source>
        <translation>Связь по USB потеряна. Камера, возможно, ещё записывает. Переподключите ту же камеру и повторите попытку.</translation>
    </message>
    <message>
        <source>The camera rejected the request (HTTP %1).</source>
        <translation>Камера отклонила запрос (HTTP %1).</translation>
    </message>
    <message>
        <source>The camera returned an incomplete or invalid response.</source>
        <translation>Камера вернула неполный или недопустимый ответ.</translation>
    </message>
    <message>
        <source>USB camera control was not confirmed. Original control may still need to be restored.</source>
        <translation>Управление камерой по USB не подтверждено. Возможно, исходное управление ещё нужно восстановить.</translation>
    </message>
    <message>
        <source>The camera is controlled by another client or is in a menu. Close other camera applications and return to the normal camera screen.</source>
        <translation>Камерой управляет другой клиент, или открыто меню камеры. Закройте другие приложения камеры и вернитесь на обычный экран камеры.</translation>
    </message>
    <message>
        <source>Camera control has not been restored. Retry the connection to the same camera.</source>
        <translation>Управление камерой не восстановлено. Повторите подключение к той же камере.</translation>
    </message>
    <message>
        <source>Could not save the camera control journal. Check access to the application data folder.</source>
        <translation>Не удалось сохранить журнал управления камерой. Проверьте доступ к папке данных приложения.</translation>
    </message>
    <message>
        <source>The camera is recording, busy, or its state is unknown. No stop command was sent.</source>
        <translation>Камера записывает, занята или её состояние неизвестно. Команда остановки не отправлялась.</translation>
    </message>
    <message>
        <source>Releasing camera control before closing...</source>
        <translation>Освобождение управления камерой перед закрытием...</translation>
    </message>
    <message>
        <source>Restoring camera control...</source>
        <translation>Восстановление управления камерой...</translation>
    </message>
    <message>
        <source>Restoring the camera connection…</source>
        <translation>Восстановление подключения к камере…</translation>
    </message>
    <message>
        <source>Reconnect the same camera and click Retry connection.</source>
        <translation>Переподключите ту же камеру и нажмите «Повторить подключение».</translation>
    </message>
    <message>
        <source>The camera is already recording. Observation only; recording is not interrupted.</source>
        <translation>Камера уже записывает. Только наблюдение; запись не прерывается.</translation>
    </message>
    <message>
        <source>Connected for observation. Camera settings are not changed.</source>
        <translation>Подключено для наблюдения. Настройки камеры не изменяются.</translation>
    </message>
    <message>
        <source>USB camera control confirmed.</source>
        <translation>Управление камерой по USB подтверждено.</translation>
    </message>
    <message>
        <source>Connected. This firmware has not been verified with VEXO Vidizi.</source>
        <translation>Подключено. Эта прошивка не проверялась с VEXO Vidizi.</translation>
    </message>
    <message>
        <source>Cameras found: %1. Select a camera and click Connect.</source>
        <translation>Найдено камер: %1. Выберите камеру и нажмите «Подключить».</translation>
    </message>
    <message>
        <source>Select a camera and click Connect.</source>
        <translation>Выберите камеру и нажмите «Подключить».</translation>
    </message>
    <message>
        <source>Card available</source>
        <translation>Карта доступна</translation>
    </message>
    <message>
        <source>%1 free</source>
        <translation>Свободно: %1</translation>
    </message>
    <message>
        <source>Card full</source>
        <translation>Карта заполнена</translation>
    </message>
    <message>
        <source>No memory card</source>
        <translation>Нет карты памяти</translation>
    </message>
    <message>
        <source>Card format error</source>
        <translation>Ошибка формата карты</translation>
    </message>
    <message>
        <source>Card busy</source>
        <translation>Карта занята</translation>
    </message>
    <message>
        <source>Memory card changed</source>
        <translation>Карта памяти заменена</translation>
    </message>
    <message>
        <source>Card status: %1</source>
        <translation>Состояние карты: %1</translation>
    </message>
    <message>
        <source>Recording on camera (external)</source>
        <translation>Идёт запись на камере (внешняя)</translation>
    </message>
    <message>
        <source>Recording on camera</source>
        <translation>Идёт запись на камере</translation>
    </message>
    <message>
        <source>Camera busy</source>
        <translation>Камера занята</translation>
    </message>
    <message>
        <source>Not recording</source>
        <translation>Запись не идёт</translation>
    </message>
    <message>
        <source>Could not reinitialize the camera. Check the USB connection and try again.</source>
        <translation>Не удалось повторно инициализировать камеру. Проверьте USB-подключение и повторите попытку.</translation>
    </message>
    <message>
        <source>An unfinished camera session requires recovery. The capture journal has been preserved.</source>
        <translation>Незавершённый сеанс камеры требует восстановления. Журнал съёмки сохранён.</translation>
    </message>
    <message>
        <source>The camera&apos;s memory card holds %1 files, too many to find a new recording among them. Remove files from the card, then start the recording again.</source>
        <translation>Файлов на карте памяти камеры: %1 — слишком много, чтобы найти среди них новую запись. Удалите файлы с карты и снова начните запись.</translation>
    </message>
    <message>
        <source>Camera settings could not be restored. Restore them or reinitialize the camera using its current settings.</source>
        <translation>Не удалось восстановить настройки камеры. Восстановите их или повторно инициализируйте камеру с её текущими настройками.</translation>
    </message>
    <message>
        <source>Camera settings could not be restored. The recording can still be saved.</source>
        <translation>Не удалось восстановить настройки камеры. Запись всё ещё можно сохранить.</translation>
    </message>
    <message>
        <source>Recording could not be saved. Choose a new file name in a writable folder and try again.</source>
        <translation>Не удалось сохранить запись. Выберите новое имя файла в папке, доступной для записи, и повторите попытку.</translation>
    </message>
    <message>
        <source>Camera operation failed. Check the connection and camera state before trying again.</source>
        <translation>Операция с камерой не удалась. Перед повторной попыткой проверьте подключение и состояние камеры.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::controllers::ExportController</name>
    <message>
        <source>Choose where to save the processed MP4 file.</source>
        <translation>Выберите, куда сохранить обработанный файл MP4.</translation>
    </message>
    <message>
        <source>The processed video must use the .mp4 extension.</source>
        <translation>Обработанное видео должно иметь расширение .mp4.</translation>
    </message>
    <message>
        <source>The destination folder does not exist.</source>
        <translation>Папка назначения не существует.</translation>
    </message>
    <message>
        <source>The destination folder is not writable.</source>
        <translation>Нет права записи в папку назначения.</translation>
    </message>
    <message>
        <source>The output file must differ from the source video.</source>
        <translation>Выходной файл должен отличаться от исходного видео.</translation>
    </message>
    <message>
        <source>The selected output file already exists.</source>
        <translation>Выбранный выходной файл уже существует.</translation>
    </message>
    <message>
        <source>The export parameters file already exists.</source>
        <translation>Файл параметров экспорта уже существует.</translation>
    </message>
    <message>
        <source>Choose a local MP4 file.</source>
        <translation>Выберите локальный файл MP4.</translation>
    </message>
    <message>
        <source>Wait until the current export finishes.</source>
        <translation>Дождитесь завершения текущего экспорта.</translation>
    </message>
    <message>
        <source>Destination is ready</source>
        <translation>Место сохранения выбрано</translation>
    </message>
    <message>
        <source>Create an analysis result before saving.</source>
        <translation>Перед сохранением создайте результат анализа.</translation>
    </message>
    <message>
        <source>Pause playback and wait until video processing is ready before exporting.</source>
        <translation>Перед экспортом приостановите воспроизведение и дождитесь готовности обработки видео.</translation>
    </message>
    <message>
        <source>Preparing processed video export</source>
        <translation>Подготовка экспорта обработанного видео</translation>
    </message>
    <message>
        <source>Cancelling processed video export</source>
        <translation>Отмена экспорта обработанного видео</translation>
    </message>
    <message>
        <source>Processed video was saved</source>
        <translation>Обработанное видео сохранено</translation>
    </message>
    <message>
        <source>Processed video export was cancelled</source>
        <translation>Экспорт обработанного видео отменён</translation>
    </message>
    <message>
        <source>Processed video export failed</source>
        <translation>Ошибка экспорта обработанного видео</translation>
    </message>
    <message>
        <source>Could not export the processed video.</source>
        <translation>Не удалось экспортировать обработанное видео.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::controllers::PreviewController</name>
    <message>
        <source>Save or discard the current result before starting another analysis.</source>
        <translation>Перед новым анализом сохраните или отбросьте текущий результат.</translation>
    </message>
    <message>
        <source>Source playback and FFmpeg must be ready before starting analysis.</source>
        <translation>Перед началом анализа воспроизведение исходного видео и FFmpeg должны быть готовы.</translation>
    </message>
    <message>
        <source>Pause playback and wait until video navigation is ready before starting analysis.</source>
        <translation>Перед началом анализа приостановите воспроизведение и дождитесь готовности навигации по видео.</translation>
    </message>
    <message>
        <source>Preparing analysis result</source>
        <translation>Подготовка результата анализа</translation>
    </message>
    <message>
        <source>Cancelling analysis result</source>
        <translation>Отмена результата анализа</translation>
    </message>
    <message>
        <source>Analysis result is ready</source>
        <translation>Результат анализа готов</translation>
    </message>
    <message>
        <source>Analysis result failed</source>
        <translation>Ошибка результата анализа</translation>
    </message>
    <message>
        <source>Could not prepare the analysis result for playback.</source>
        <translation>Не удалось подготовить результат анализа к воспроизведению.</translation>
    </message>
    <message>
        <source>Analysis result was cancelled</source>
        <translation>Результат анализа отменён</translation>
    </message>
    <message>
        <source>Could not create the analysis result.</source>
        <translation>Не удалось создать результат анализа.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::controllers::ProcessingSettingsController</name>
    <message>
        <source>A processing request is required.</source>
        <translation>Требуется запрос на обработку.</translation>
    </message>
    <message>
        <source>Rotation speed must be 0 or between 500 and 7000 RPM.</source>
        <translation>Частота вращения должна быть равна 0 или находиться в диапазоне от 500 до 7000 об/мин.</translation>
    </message>
    <message>
        <source>Select at least %1 frames for this frequency band.</source>
        <translation>Для этой полосы частот выберите не менее %1 кадров.</translation>
    </message>
    <message>
        <source>Open and analyze a source video.</source>
        <translation>Откройте и проанализируйте исходное видео.</translation>
    </message>
    <message>
        <source>Enter the camera capture frame rate before choosing the frequency band.</source>
        <translation>Перед выбором полосы частот введите частоту кадров съёмки камеры.</translation>
    </message>
    <message>
        <source>Choose a valid analysis fragment.</source>
        <translation>Выберите допустимый фрагмент анализа.</translation>
    </message>
    <message>
        <source>Choose a valid analysis region.</source>
        <translation>Выберите допустимую область анализа.</translation>
    </message>
    <message>
        <source>Lower frequency must be greater than 0 Hz.</source>
        <translation>Нижняя частота должна быть больше 0 Гц.</translation>
    </message>
    <message>
        <source>Upper frequency must be greater than lower frequency.</source>
        <translation>Верхняя частота должна быть больше нижней.</translation>
    </message>
    <message>
        <source>Upper frequency must be below the Nyquist frequency of %1 Hz.</source>
        <translation>Верхняя частота должна быть ниже частоты Найквиста %1 Гц.</translation>
    </message>
    <message>
        <source>Amplification factor must be between 1 and 50.</source>
        <translation>Коэффициент усиления должен быть от 1 до 50.</translation>
    </message>
    <message>
        <source>The selected fragment is too short for this frequency band. Select at least %1 frames.</source>
        <translation>Выбранный фрагмент слишком короткий для этой полосы частот. Выберите не менее %1 кадров.</translation>
    </message>
    <message>
        <source>The selected band is close to Nyquist; reliable frequency separation may be poor.</source>
        <translation>Выбранная полоса близка к частоте Найквиста; частоты могут разделяться ненадёжно.</translation>
    </message>
    <message>
        <source>High amplification may produce visible artifacts.</source>
        <translation>Сильное усиление может вызвать заметные артефакты.</translation>
    </message>
    <message>
        <source>An amplification factor of 1 leaves motion unchanged.</source>
        <translation>При коэффициенте усиления 1 движение не изменяется.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::controllers::SpectrumController</name>
    <message>
        <source>Select one of the available grid densities.</source>
        <translation>Выберите одну из доступных плотностей сетки.</translation>
    </message>
    <message>
        <source>Cancelling spectrum analysis</source>
        <translation>Отмена спектрального анализа</translation>
    </message>
    <message>
        <source>Analyzing motion frame by frame…</source>
        <translation>Покадровый анализ движения…</translation>
    </message>
    <message>
        <source>Calculating spectrum</source>
        <translation>Расчёт спектра</translation>
    </message>
    <message>
        <source>Spectrum analysis failed.</source>
        <translation>Спектральный анализ не удался.</translation>
    </message>
    <message>
        <source>Effective grid: %1 × %2 (%3 points), analysis image: %4 × %5 pixels. Maximum fragment: %6 frames for this grid.</source>
        <translation>Фактическая сетка: %1 × %2 (%3 точек), изображение анализа: %4 × %5 пикселей. Наибольший фрагмент для этой сетки: %6 кадров.</translation>
    </message>
    <message>
        <source>Grid: %1 × %2 (%3 points); requested: %4 × %5.</source>
        <translation>Сетка: %1 × %2 (%3 точек); запрошено: %4 × %5.</translation>
    </message>
    <message>
        <source>%1 fps; frames %2–%3; %4/%5 reliable sites; grid %6 Hz; window scale %7 Hz; %8 × %9 analysis pixels; %10 ms.</source>
        <translation>%1 кадр/с; кадры %2–%3; надёжных точек: %4/%5; сетка %6 Гц; масштаб окна %7 Гц; %8 × %9 пикселей анализа; %10 мс.</translation>
    </message>
    <message>
        <source>Frames %1–%2; analysis region: x=%3%, y=%4%, width=%5%, height=%6%.</source>
        <translation>Кадры %1–%2; область анализа: x=%3%, y=%4%, ширина=%5%, высота=%6%.</translation>
    </message>
    <message>
        <source>What the analysis measures
The program looks for repeating changes in image details within the selected area. It estimates their frequencies from the source video. Relative power describes the strength of the calculated signal; it does not measure movement in millimetres.

How to interpret a peak
A peak is a frequency worth investigating, not proof of a particular mechanical vibration. Camera shake, changing light and large movement can also affect the signal. Compare the spectrum with the band map and the signals at individual analysis points.

Frame rate and accuracy
Frequencies depend on the recording frame rate you enter. Use the camera&apos;s capture rate, which may differ from the playback rate of a slow-motion file. Vidizi faster than half the capture rate can appear at a lower frequency. A fine FFT grid gives more positions on the frequency axis, but does not by itself distinguish two close vibrations or guarantee measurement accuracy.</source>
        <translation>Что измеряет анализ
Программа ищет повторяющиеся изменения деталей изображения в выбранной области. Их частоты оцениваются по исходному видео. Относительная мощность описывает силу рассчитанного сигнала; она не измеряет перемещение в миллиметрах.

Как интерпретировать пик
Пик — это частота, которую стоит исследовать, а не доказательство определённой механической вибрации. На сигнал также могут влиять дрожание камеры, меняющееся освещение и крупное движение. Сравните спектр с картой полосы и сигналами в отдельных точках анализа.

Частота кадров и точность
Частоты зависят от введённой вами частоты кадров записи. Используйте частоту съёмки камеры: она может отличаться от частоты воспроизведения файла замедленной съёмки. Вибрации с частотой выше половины частоты съёмки могут проявиться на более низкой частоте. Мелкая сетка БПФ даёт больше позиций на оси частот, но сама по себе не разделяет две близкие вибрации и не гарантирует точность измерения.</translation>
    </message>
    <message>
        <source>Some peaks overlap. The proposed band does not guarantee isolation of one component.</source>
        <translation>Некоторые пики перекрываются. Предложенная полоса не гарантирует выделения одной составляющей.</translation>
    </message>
    <message>
        <source>Choose an available export format for the current analysis and a local file.</source>
        <translation>Выберите доступный для текущего анализа формат экспорта и локальный файл.</translation>
    </message>
    <message>
        <source>Saving analysis export…</source>
        <translation>Сохранение экспорта анализа…</translation>
    </message>
    <message>
        <source>The analysis export failed because of a resource or document error.</source>
        <translation>Экспорт анализа не выполнен из-за ошибки ресурсов или документа.</translation>
    </message>
    <message>
        <source>Analysis export saved: %1</source>
        <translation>Экспорт анализа сохранён: %1</translation>
    </message>
    <message>
        <source>Cancelling phase calculation…</source>
        <translation>Отмена расчёта фазы…</translation>
    </message>
    <message>
        <source>Calculating relative phase…</source>
        <translation>Расчёт относительной фазы…</translation>
    </message>
    <message>
        <source>Calculate a spectrum for the current fragment and analysis region before comparing phase.</source>
        <translation>Перед сравнением фаз рассчитайте спектр для текущего фрагмента и области анализа.</translation>
    </message>
    <message>
        <source>Select one frequency candidate for the phase map.</source>
        <translation>Выберите одного частотного кандидата для карты фазы.</translation>
    </message>
    <message>
        <source>Click a cell to select the phase reference point.</source>
        <translation>Щёлкните ячейку, чтобы выбрать опорную точку фазы.</translation>
    </message>
    <message>
        <source>This reference has no accepted continuous signal. Choose another point.</source>
        <translation>У этой опорной точки нет принятого непрерывного сигнала. Выберите другую точку.</translation>
    </message>
    <message>
        <source>Calculate phase for the selected frequency, component and reference.</source>
        <translation>Рассчитайте фазу для выбранных частоты, составляющей и опорной точки.</translation>
    </message>
    <message>
        <source>Phase calculation cancelled.</source>
        <translation>Расчёт фазы отменён.</translation>
    </message>
    <message>
        <source>The phase calculation failed while allocating or processing data.</source>
        <translation>Расчёт фазы не удался при выделении памяти или обработке данных.</translation>
    </message>
    <message>
        <source>No stable phase estimates. Try another reference, component or frequency.</source>
        <translation>Нет устойчивых оценок фазы. Попробуйте другую опорную точку, составляющую или частоту.</translation>
    </message>
    <message>
        <source>Phase shown for %1 of %2 points. Each pair uses its common continuous interval.</source>
        <translation>Фаза показана для %1 из %2 точек. Каждая пара использует свой общий непрерывный интервал.</translation>
    </message>
    <message>
        <source>No phase estimate yet.</source>
        <translation>Оценки фазы пока нет.</translation>
    </message>
    <message>
        <source>The common continuous interval is too short.</source>
        <translation>Общий непрерывный интервал слишком короткий.</translation>
    </message>
    <message>
        <source>The selected component has insufficient energy at this frequency in this cell or the reference.</source>
        <translation>У выбранной составляющей недостаточно энергии на этой частоте в этой ячейке или в опорной точке.</translation>
    </message>
    <message>
        <source>The relative phase changes by more than 30° between interval halves.</source>
        <translation>Относительная фаза меняется более чем на 30° между половинами интервала.</translation>
    </message>
    <message>
        <source>No accepted signal in this cell or the reference.</source>
        <translation>Нет принятого сигнала в этой ячейке или в опорной точке.</translation>
    </message>
    <message>
        <source>Calculate a spectrum to show the first frame and local frequency map.</source>
        <translation>Рассчитайте спектр, чтобы показать первый кадр и карту локальных частот.</translation>
    </message>
    <message>
        <source>Select a valid frequency band to highlight it on the first frame.</source>
        <translation>Выберите допустимую полосу частот, чтобы выделить её на первом кадре.</translation>
    </message>
    <message>
        <source>No sufficiently strong local signal in this band. Unavailable cells remain transparent.</source>
        <translation>В этой полосе нет достаточно сильного локального сигнала. Недоступные ячейки остаются прозрачными.</translation>
    </message>
    <message>
        <source>Highlighted cells: %1 of %2 reliable sites. Values are normalized to the strongest site in this band.</source>
        <translation>Выделено ячеек: %1 из %2 надёжных точек. Значения нормированы по самой сильной точке в этой полосе.</translation>
    </message>
    <message>
        <source>Calculate a spectrum first.</source>
        <translation>Сначала рассчитайте спектр.</translation>
    </message>
    <message>
        <source>The spectrum is stale. Recalculate it for the current inputs.</source>
        <translation>Спектр устарел. Пересчитайте его для текущих входных данных.</translation>
    </message>
    <message>
        <source>Wait for the active operation to finish.</source>
        <translation>Дождитесь окончания текущей операции.</translation>
    </message>
    <message>
        <source>Select a band strictly between 0 Hz and the Nyquist frequency.</source>
        <translation>Выберите полосу строго между 0 Гц и частотой Найквиста.</translation>
    </message>
    <message>
        <source>The selected fragment has %1 frames. Automatic band expansion up to four times the original width could not satisfy the amplifier&apos;s duration requirement. Select a longer fragment or adjust the band manually. Amplification settings were not changed.</source>
        <translation>Кадров в выбранном фрагменте: %1. Автоматическое расширение полосы вплоть до четырёхкратной исходной ширины не позволило выполнить требование усилителя к длительности. Выберите более длинный фрагмент или настройте полосу вручную. Настройки усиления не изменены.</translation>
    </message>
    <message>
        <source>The band could not be applied. Check that amplification settings are editable.</source>
        <translation>Не удалось применить полосу. Проверьте, что настройки усиления доступны для изменения.</translation>
    </message>
    <message>
        <source>Band %1–%2 Hz applied to amplification without expansion; the selected fragment is long enough.</source>
        <translation>Полоса %1–%2 Гц применена к усилению без расширения: выбранный фрагмент достаточно длинный.</translation>
    </message>
    <message>
        <source>For amplification, the band was expanded from %1–%2 Hz to %3–%4 Hz for the selected %5 frames. The spectrum selection is unchanged. Nearby oscillations may also be amplified.</source>
        <translation>Для усиления полоса расширена с %1–%2 Гц до %3–%4 Гц с учётом длины выбранного фрагмента (кадров: %5). Выбор на спектре не изменён. Соседние колебания тоже могут усилиться.</translation>
    </message>
    <message>
        <source>No textured point in this cell on the first frame.</source>
        <translation>На первом кадре в этой ячейке нет текстурированной точки.</translation>
    </message>
    <message>
        <source>Accepted continuous segment.</source>
        <translation>Принятый непрерывный участок.</translation>
    </message>
    <message>
        <source>Continuous segment is too short (minimum 64 samples and 25% of the fragment).</source>
        <translation>Непрерывный участок слишком короткий (минимум 64 отсчёта и 25% фрагмента).</translation>
    </message>
    <message>
        <source>Longest segment: %1 s, starting at %2 s. Lost samples: low contrast %3, phase jump %4, non-finite %5.</source>
        <translation>Самый длинный участок: %1 с, начало на %2 с. Потерянные отсчёты: низкий контраст %3, скачок фазы %4, нечисловые значения %5.</translation>
    </message>
    <message>
        <source>Accepted points: %1 of %2. Spectrum uses each point&apos;s longest continuous segment; gaps are not interpolated.</source>
        <translation>Принятых точек: %1 из %2. Спектр использует самый длинный непрерывный участок каждой точки; разрывы не интерполируются.</translation>
    </message>
    <message>
        <source>Local spectrum unavailable: this point has no accepted continuous segment.</source>
        <translation>Локальный спектр недоступен: у этой точки нет принятого непрерывного участка.</translation>
    </message>
    <message>
        <source>The local spectrum could not be calculated.</source>
        <translation>Не удалось рассчитать локальный спектр.</translation>
    </message>
    <message>
        <source>No measurable local spectral power in the accepted segment.</source>
        <translation>В принятом участке нет измеримой локальной спектральной мощности.</translation>
    </message>
    <message>
        <source>Local spectrum of the highlighted segment. Linear trend is removed; power is normalized within this point. The largest bin is not a confirmed vibration frequency.</source>
        <translation>Локальный спектр выделенного участка. Линейный тренд удалён; мощность нормирована внутри этой точки. Наибольший бин не является подтверждённой частотой вибрации.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::controllers::VideoSessionController</name>
    <message>
        <source>Save or discard the current analysis result before opening another video.</source>
        <translation>Перед открытием другого видео сохраните или отбросьте текущий результат анализа.</translation>
    </message>
    <message>
        <source>No video file was selected.</source>
        <translation>Видеофайл не выбран.</translation>
    </message>
    <message>
        <source>Only local video files can be analyzed.</source>
        <translation>Анализировать можно только локальные видеофайлы.</translation>
    </message>
    <message>
        <source>The embedded FFmpeg libraries are unavailable.</source>
        <translation>Встроенные библиотеки FFmpeg недоступны.</translation>
    </message>
    <message>
        <source>Video analysis failed.</source>
        <translation>Ошибка анализа видео.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::playback::PlaybackController</name>
    <message>
        <source>Source video playback failed.</source>
        <translation>Ошибка воспроизведения исходного видео.</translation>
    </message>
    <message>
        <source>Source video contains no decodable frames.</source>
        <translation>Исходное видео не содержит декодируемых кадров.</translation>
    </message>
    <message>
        <source>The processed preview range is invalid.</source>
        <translation>Недопустимый диапазон обработанного предпросмотра.</translation>
    </message>
</context>
<context>
    <name>vexo::ui::playback::PlaybackWorker</name>
    <message>
        <source>Could not prepare source video playback.</source>
        <translation>Не удалось подготовить воспроизведение исходного видео.</translation>
    </message>
    <message>
        <source>Could not decode the next video frame.</source>
        <translation>Не удалось декодировать следующий кадр видео.</translation>
    </message>
    <message>
        <source>Could not decode the matching processed preview frame.</source>
        <translation>Не удалось декодировать соответствующий кадр обработанного предпросмотра.</translation>
    </message>
    <message>
        <source>Could not seek to the requested video frame.</source>
        <translation>Не удалось перейти к запрошенному кадру видео.</translation>
    </message>
    <message>
        <source>The processed preview range is invalid.</source>
        <translation>Недопустимый диапазон обработанного предпросмотра.</translation>
    </message>
    <message>
        <source>Could not open the processed preview.</source>
        <translation>Не удалось открыть обработанный предпросмотр.</translation>
    </message>
    <message>
        <source>Processed preview playback failed.</source>
        <translation>Ошибка воспроизведения обработанного предпросмотра.</translation>
    </message>
</context>
</TS>
