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
