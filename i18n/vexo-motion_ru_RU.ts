<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>CameraController</name>
    <message>
        <source>Releasing camera control before closing...</source>
        <translation>Освобождение управления камерой перед закрытием...</translation>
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
