<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>PhaseZavaraProcessor</name>
    <message>
        <source>The phase motion processor has not been configured.</source>
        <translation>Фазовый обработчик движения не настроен.</translation>
    </message>
    <message>
        <source>Could not determine the source video&apos;s frame size.</source>
        <translation>Не удалось определить размер кадра исходного видео.</translation>
    </message>
    <message>
        <source>The camera capture frame rate is required to configure the motion filter.</source>
        <translation>Для настройки фильтра движения требуется частота кадров съёмки камеры.</translation>
    </message>
    <message>
        <source>The phase core prototype supports only a uniform time grid.</source>
        <translation>Прототип фазового ядра поддерживает только равномерную временную сетку.</translation>
    </message>
    <message>
        <source>The amplification band must lie between 0 Hz and the Nyquist frequency.</source>
        <translation>Полоса усиления должна лежать между 0 Гц и частотой Найквиста.</translation>
    </message>
    <message>
        <source>The amplification region or stabilization reference region is invalid.</source>
        <translation>Недопустимая область усиления или опорная область стабилизации.</translation>
    </message>
    <message>
        <source>Camera motion compensation is not available yet and will be added in a separate stage.</source>
        <translation>Компенсация движения камеры пока недоступна и будет добавлена на отдельном этапе.</translation>
    </message>
    <message>
        <source>The prototype amplification factor must be between 1 and 50.</source>
        <translation>Коэффициент усиления прототипа должен быть от 1 до 50.</translation>
    </message>
    <message>
        <source>The worker thread count must be between 0 and 256; 0 selects automatic mode.</source>
        <translation>Число рабочих потоков должно быть от 0 до 256; 0 включает автоматический режим.</translation>
    </message>
    <message>
        <source>The minimum frame size for processing is 32 x 32 pixels.</source>
        <translation>Минимальный размер кадра для обработки — 32 x 32 пикселя.</translation>
    </message>
    <message>
        <source>There is not enough memory to create the spatial pyramid.</source>
        <translation>Недостаточно памяти для построения пространственной пирамиды.</translation>
    </message>
    <message>
        <source>A valid frame and an output frame container are required.</source>
        <translation>Требуются допустимый кадр и контейнер для выходного кадра.</translation>
    </message>
    <message>
        <source>The frame size changed during processing.</source>
        <translation>Размер кадра изменился во время обработки.</translation>
    </message>
    <message>
        <source>Frame timestamps must be strictly increasing.</source>
        <translation>Временные метки кадров должны строго возрастать.</translation>
    </message>
    <message>
        <source>Frame sequence numbers must be strictly increasing.</source>
        <translation>Порядковые номера кадров должны строго возрастать.</translation>
    </message>
    <message>
        <source>An output container for remaining frames is required.</source>
        <translation>Требуется выходной контейнер для оставшихся кадров.</translation>
    </message>
    <message>
        <source>There is not enough memory to prepare the selected processing region.</source>
        <translation>Недостаточно памяти для подготовки выбранной области обработки.</translation>
    </message>
    <message>
        <source>There is not enough memory to process the frame.</source>
        <translation>Недостаточно памяти для обработки кадра.</translation>
    </message>
    <message>
        <source>Vidizi core error: %1</source>
        <translation>Ошибка ядра Vidizi: %1</translation>
    </message>
</context>
<context>
    <name>ProcessingParametersWriter</name>
    <message>
        <source>A temporary file may remain at %1: %2</source>
        <translation>Временный файл мог остаться в %1: %2</translation>
    </message>
    <message>
        <source>The reserved staging JSON file is missing or is not empty.</source>
        <translation>Зарезервированный промежуточный файл JSON отсутствует или не пуст.</translation>
    </message>
    <message>
        <source>Could not open the staging JSON file: %1</source>
        <translation>Не удалось открыть промежуточный файл JSON: %1</translation>
    </message>
    <message>
        <source>Could not write the staging JSON file: %1</source>
        <translation>Не удалось записать промежуточный файл JSON: %1</translation>
    </message>
    <message>
        <source>The written staging JSON file is empty.</source>
        <translation>Записанный промежуточный файл JSON пуст.</translation>
    </message>
    <message>
        <source>Exception while writing the staging JSON file: %1</source>
        <translation>Исключение при записи промежуточного файла JSON: %1</translation>
    </message>
    <message>
        <source>Unknown exception while writing the staging JSON file.</source>
        <translation>Неизвестное исключение при записи промежуточного файла JSON.</translation>
    </message>
</context>
<context>
    <name>TemporalBandpassFilter</name>
    <message>
        <source>The temporal band-pass filter parameters are invalid.</source>
        <translation>Недопустимые параметры временного полосового фильтра.</translation>
    </message>
    <message>
        <source>Could not calculate the band-pass filter coefficients.</source>
        <translation>Не удалось рассчитать коэффициенты полосового фильтра.</translation>
    </message>
    <message>
        <source>The temporal filter has not been configured.</source>
        <translation>Временной фильтр не настроен.</translation>
    </message>
    <message>
        <source>Phase components and an output container are required.</source>
        <translation>Требуются фазовые составляющие и выходной контейнер.</translation>
    </message>
    <message>
        <source>The phase pyramid contains an empty level.</source>
        <translation>Фазовая пирамида содержит пустой уровень.</translation>
    </message>
    <message>
        <source>The phase pyramid size changed during processing.</source>
        <translation>Размер фазовой пирамиды изменился во время обработки.</translation>
    </message>
</context>
<context>
    <name>VideoProcessingPipeline</name>
    <message>
        <source>Processing was cancelled by the user.</source>
        <translation>Обработка отменена пользователем.</translation>
    </message>
    <message>
        <source>An output path matches the input file or a result file already exists.</source>
        <translation>Выходной путь совпадает с входным файлом или файл результата уже существует.</translation>
    </message>
    <message>
        <source>The input and output video paths are required.</source>
        <translation>Требуются пути входного и выходного видео.</translation>
    </message>
    <message>
        <source>Invalid analysis destination.</source>
        <translation>Недопустимое место сохранения анализа.</translation>
    </message>
    <message>
        <source>Opening source video</source>
        <translation>Открытие исходного видео</translation>
    </message>
    <message>
        <source>The selected frame range is invalid.</source>
        <translation>Выбранный диапазон кадров недопустим.</translation>
    </message>
    <message>
        <source>The selected time range is invalid.</source>
        <translation>Выбранный временной диапазон недопустим.</translation>
    </message>
    <message>
        <source>The camera capture frame rate is required before motion processing.</source>
        <translation>Перед обработкой движения требуется частота кадров съёмки камеры.</translation>
    </message>
    <message>
        <source>The time range contains no frames after alignment to frame boundaries.</source>
        <translation>После выравнивания по границам кадров временной диапазон не содержит кадров.</translation>
    </message>
    <message>
        <source>The selected fragment is too short for the configured frequency band. Select at least %1 frames.</source>
        <translation>Выбранный фрагмент слишком короткий для заданной полосы частот. Выберите не менее %1 кадров.</translation>
    </message>
    <message>
        <source>The saved result does not match its frame range.</source>
        <translation>Сохранённый результат не соответствует своему диапазону кадров.</translation>
    </message>
    <message>
        <source>Processing frames</source>
        <translation>Обработка кадров</translation>
    </message>
    <message>
        <source>The decoder reached the end of the stream before the calculated end of the time range.</source>
        <translation>Декодер достиг конца потока раньше расчётного конца временного диапазона.</translation>
    </message>
    <message>
        <source>The number of frames returned by motion processing does not match the input.</source>
        <translation>Число кадров, возвращённых обработкой движения, не совпадает с входным.</translation>
    </message>
    <message>
        <source>Finalizing the analysis result</source>
        <translation>Завершение результата анализа</translation>
    </message>
    <message>
        <source>Finalizing the staging video file</source>
        <translation>Завершение промежуточного видеофайла</translation>
    </message>
    <message>
        <source>Preparing the parameters file</source>
        <translation>Подготовка файла параметров</translation>
    </message>
    <message>
        <source>A final output file appeared during processing; publishing was cancelled.</source>
        <translation>Во время обработки появился окончательный выходной файл; публикация отменена.</translation>
    </message>
    <message>
        <source>Publishing the result</source>
        <translation>Публикация результата</translation>
    </message>
    <message>
        <source>Could not publish the video: %1</source>
        <translation>Не удалось опубликовать видео: %1</translation>
    </message>
    <message>
        <source>Could not publish the JSON file: %1</source>
        <translation>Не удалось опубликовать файл JSON: %1</translation>
    </message>
    <message>
        <source>Could not roll back the published video %1: %2</source>
        <translation>Не удалось откатить опубликованное видео %1: %2</translation>
    </message>
    <message>
        <source>Unexpected file processing error: %1</source>
        <translation>Непредвиденная ошибка обработки файла: %1</translation>
    </message>
    <message>
        <source>Unknown file processing error.</source>
        <translation>Неизвестная ошибка обработки файла.</translation>
    </message>
    <message>
        <source>A file may remain at %1: %2</source>
        <translation>Файл мог остаться в %1: %2</translation>
    </message>
    <message>
        <source>The output directory does not exist: %1</source>
        <translation>Выходная папка не существует: %1</translation>
    </message>
    <message>
        <source>Could not create a staging file in %1: %2</source>
        <translation>Не удалось создать промежуточный файл в %1: %2</translation>
    </message>
    <message>
        <source>Could not choose a unique staging file name in %1.</source>
        <translation>Не удалось выбрать уникальное имя промежуточного файла в %1.</translation>
    </message>
</context>
<context>
    <name>VideoWatermarkRenderer</name>
    <message>
        <source>The watermark frame size is invalid.</source>
        <translation>Недопустимый размер кадра водяного знака.</translation>
    </message>
    <message>
        <source>Could not prepare the video watermark.</source>
        <translation>Не удалось подготовить водяной знак видео.</translation>
    </message>
    <message>
        <source>Could not allocate the video watermark image.</source>
        <translation>Не удалось выделить изображение водяного знака видео.</translation>
    </message>
    <message>
        <source>Could not draw the video watermark.</source>
        <translation>Не удалось нарисовать водяной знак видео.</translation>
    </message>
    <message>
        <source>The watermark renderer is not configured for this frame.</source>
        <translation>Отрисовщик водяного знака не настроен для этого кадра.</translation>
    </message>
</context>
</TS>
