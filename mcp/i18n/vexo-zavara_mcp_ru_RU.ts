<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ApplicationConnection</name>
    <message>
        <source>The application response containers are required.</source>
        <translation>Требуются контейнеры для ответа приложения.</translation>
    </message>
    <message>
        <source>The requested diagnostic method is not allowed.</source>
        <translation>Запрошенный диагностический метод не разрешён.</translation>
    </message>
    <message>
        <source>The diagnostic request exceeds the allowed size.</source>
        <translation>Диагностический запрос превышает допустимый размер.</translation>
    </message>
    <message>
        <source>Could not connect to VEXO Vidizi instance %1: %2</source>
        <translation>Не удалось подключиться к экземпляру VEXO Vidizi %1: %2</translation>
    </message>
    <message>
        <source>VEXO Vidizi returned invalid diagnostic JSON: %1</source>
        <translation>VEXO Vidizi вернул недопустимый диагностический JSON: %1</translation>
    </message>
    <message>
        <source>VEXO Vidizi returned a diagnostic response with an unexpected version or request identifier.</source>
        <translation>VEXO Vidizi вернул диагностический ответ с неожиданной версией или идентификатором запроса.</translation>
    </message>
    <message>
        <source>VEXO Vidizi returned an incomplete diagnostic response.</source>
        <translation>VEXO Vidizi вернул неполный диагностический ответ.</translation>
    </message>
    <message>
        <source>VEXO Vidizi rejected the diagnostic request.</source>
        <translation>VEXO Vidizi отклонил диагностический запрос.</translation>
    </message>
    <message>
        <source>VEXO_ZAVARA_INSTANCE_ID contains unsupported characters.</source>
        <translation>VEXO_ZAVARA_INSTANCE_ID содержит недопустимые символы.</translation>
    </message>
    <message>
        <source>No usable VEXO Vidizi diagnostic instance with identifier %1 was found.</source>
        <translation>Пригодный диагностический экземпляр VEXO Vidizi с идентификатором %1 не найден.</translation>
    </message>
    <message>
        <source>No running VEXO Vidizi diagnostic instance was found.</source>
        <translation>Запущенный диагностический экземпляр VEXO Vidizi не найден.</translation>
    </message>
    <message>
        <source>Too many VEXO Vidizi diagnostic descriptors were found.</source>
        <translation>Найдено слишком много диагностических дескрипторов VEXO Vidizi.</translation>
    </message>
    <message>
        <source>Multiple VEXO Vidizi instances were found (%1). Set VEXO_ZAVARA_INSTANCE_ID to select one.</source>
        <translation>Найдено несколько экземпляров VEXO Vidizi (%1). Задайте VEXO_ZAVARA_INSTANCE_ID, чтобы выбрать один из них.</translation>
    </message>
    <message>
        <source>The VEXO Vidizi diagnostic descriptor is missing or invalid: %1</source>
        <translation>Диагностический дескриптор VEXO Vidizi отсутствует или недопустим: %1</translation>
    </message>
    <message>
        <source>Could not read the VEXO Vidizi diagnostic descriptor %1: %2</source>
        <translation>Не удалось прочитать диагностический дескриптор VEXO Vidizi %1: %2</translation>
    </message>
    <message>
        <source>The VEXO Vidizi diagnostic descriptor is too large: %1</source>
        <translation>Диагностический дескриптор VEXO Vidizi слишком велик: %1</translation>
    </message>
    <message>
        <source>The VEXO Vidizi diagnostic descriptor contains invalid JSON: %1</source>
        <translation>Диагностический дескриптор VEXO Vidizi содержит недопустимый JSON: %1</translation>
    </message>
    <message>
        <source>The VEXO Vidizi diagnostic connection closed while sending a request.</source>
        <translation>Диагностическое соединение с VEXO Vidizi закрылось во время отправки запроса.</translation>
    </message>
    <message>
        <source>Could not send the diagnostic request: %1</source>
        <translation>Не удалось отправить диагностический запрос: %1</translation>
    </message>
    <message>
        <source>Timed out while sending the diagnostic request.</source>
        <translation>Истекло время ожидания при отправке диагностического запроса.</translation>
    </message>
    <message>
        <source>The diagnostic response exceeds the allowed size.</source>
        <translation>Диагностический ответ превышает допустимый размер.</translation>
    </message>
    <message>
        <source>The VEXO Vidizi diagnostic connection closed before returning a complete response.</source>
        <translation>Диагностическое соединение с VEXO Vidizi закрылось до получения полного ответа.</translation>
    </message>
    <message>
        <source>Timed out while waiting for the diagnostic response.</source>
        <translation>Истекло время ожидания диагностического ответа.</translation>
    </message>
</context>
<context>
    <name>McpStdioServer</name>
    <message>
        <source>Could not open the MCP standard streams.</source>
        <translation>Не удалось открыть стандартные потоки MCP.</translation>
    </message>
    <message>
        <source>Could not read an MCP request from standard input.</source>
        <translation>Не удалось прочитать запрос MCP из стандартного ввода.</translation>
    </message>
    <message>
        <source>The MCP request exceeds the allowed size.</source>
        <translation>Запрос MCP превышает допустимый размер.</translation>
    </message>
    <message>
        <source>The MCP request contains invalid JSON.</source>
        <translation>Запрос MCP содержит недопустимый JSON.</translation>
    </message>
    <message>
        <source>The MCP message is not a valid JSON-RPC request.</source>
        <translation>Сообщение MCP не является допустимым запросом JSON-RPC.</translation>
    </message>
    <message>
        <source>The MCP request exceeds the allowed JSON depth.</source>
        <translation>Запрос MCP превышает допустимую глубину JSON.</translation>
    </message>
    <message>
        <source>Could not write an MCP response to standard output.</source>
        <translation>Не удалось записать ответ MCP в стандартный вывод.</translation>
    </message>
    <message>
        <source>MCP request parameters must be a JSON object.</source>
        <translation>Параметры запроса MCP должны быть объектом JSON.</translation>
    </message>
    <message>
        <source>The requested MCP protocol version is not supported.</source>
        <translation>Запрошенная версия протокола MCP не поддерживается.</translation>
    </message>
    <message>
        <source>The MCP request does not contain valid 2026-07-28 metadata.</source>
        <translation>Запрос MCP не содержит допустимых метаданных 2026-07-28.</translation>
    </message>
    <message>
        <source>The initialize method is not available for the 2026-07-28 protocol.</source>
        <translation>Метод initialize недоступен для протокола 2026-07-28.</translation>
    </message>
    <message>
        <source>The legacy initialize request is missing a supported 2025 protocol version or client metadata.</source>
        <translation>В устаревшем запросе initialize отсутствует поддерживаемая версия протокола 2025 года или метаданные клиента.</translation>
    </message>
    <message>
        <source>The legacy MCP client must initialize the server before calling methods.</source>
        <translation>Устаревший клиент MCP должен инициализировать сервер перед вызовом методов.</translation>
    </message>
    <message>
        <source>The tools/call request must contain a tool name and an arguments object.</source>
        <translation>Запрос tools/call должен содержать имя инструмента и объект аргументов.</translation>
    </message>
    <message>
        <source>The requested VEXO Vidizi tool is not available.</source>
        <translation>Запрошенный инструмент VEXO Vidizi недоступен.</translation>
    </message>
    <message>
        <source>The requested MCP method is not supported.</source>
        <translation>Запрошенный метод MCP не поддерживается.</translation>
    </message>
    <message>
        <source>Use these tools to inspect and control the explicitly enabled local VEXO Vidizi diagnostic instance. Mutating tools require the current revision from a snapshot.</source>
        <translation>Используйте эти инструменты для проверки и управления локальным экземпляром VEXO Vidizi с явно включённой диагностикой. Инструментам изменения требуется текущая ревизия из снимка состояния.</translation>
    </message>
    <message>
        <source>Get the internal diagnostic API version, instance identity, control status, and supported operations.</source>
        <translation>Получить версию внутреннего диагностического API, идентификатор экземпляра, состояние управления и поддерживаемые операции.</translation>
    </message>
    <message>
        <source>Get a consistent snapshot of the current source, selection, processing, playback, preview, export, progress, and error state.</source>
        <translation>Получить согласованный снимок текущего источника, выделения, обработки, воспроизведения, предпросмотра, экспорта, хода выполнения и состояния ошибок.</translation>
    </message>
    <message>
        <source>Get current or last preview and export performance timings, throughput, motion-core stage breakdown, and thread budget.</source>
        <translation>Получить показатели производительности текущего или последнего предпросмотра и экспорта: время, пропускную способность, разбивку по этапам ядра обработки движения и бюджет потоков.</translation>
    </message>
    <message>
        <source>Read USB camera discovery, identity, connection, fresh observations, available actions, errors and recent asynchronous operation results. Does not contact or change the camera.</source>
        <translation>Прочитать состояние поиска USB-камеры, её идентификацию, подключение, свежие наблюдения, доступные действия, ошибки и результаты недавних асинхронных операций. Не обращается к камере и не изменяет её.</translation>
    </message>
    <message>
        <source>Control USB camera discovery and connection: discover, cancel_discovery, select, connect, disconnect, retry_connection. Only select requires candidateId from the current camera snapshot. Returns an operationId for asynchronous actions; poll vexo_get_camera for the result. Requires application control mode. Recording, preview, deletion and application shutdown are not exposed.</source>
        <translation>Управлять поиском и подключением USB-камеры: discover, cancel_discovery, select, connect, disconnect, retry_connection. Только select требует candidateId из текущего снимка камеры. Для асинхронных действий возвращает operationId; результат запрашивайте через vexo_get_camera. Требуется режим управления приложением. Запись, предпросмотр, удаление и завершение приложения недоступны.</translation>
    </message>
    <message>
        <source>Get bounded diagnostic events after a cursor without frame contents.</source>
        <translation>Получить ограниченный список диагностических событий после курсора без содержимого кадров.</translation>
    </message>
    <message>
        <source>Open a local video in VEXO Vidizi and start its normal asynchronous analysis.</source>
        <translation>Открыть локальное видео в VEXO Vidizi и запустить его обычный асинхронный анализ.</translation>
    </message>
    <message>
        <source>Set the physical capture sampling rate used by vibration processing.</source>
        <translation>Задать физическую частоту съёмки, используемую при обработке вибрации.</translation>
    </message>
    <message>
        <source>Set the selected half-open frame range for analysis and preview.</source>
        <translation>Задать выбранный полуоткрытый диапазон кадров для анализа и предпросмотра.</translation>
    </message>
    <message>
        <source>Set the rectangular region of interest in normalized upright-frame coordinates.</source>
        <translation>Задать прямоугольную область интереса в нормированных координатах выпрямленного кадра.</translation>
    </message>
    <message>
        <source>Set rotation speed, temporal frequency band, motion amplification factor, worker thread limit, and ROI processing optimization.</source>
        <translation>Задать частоту вращения, временную полосу частот, коэффициент усиления движения, ограничение рабочих потоков и оптимизацию обработки области интереса.</translation>
    </message>
    <message>
        <source>Play, pause, toggle, seek, or set the speed of synchronized source and processed preview playback.</source>
        <translation>Запустить, приостановить, переключить, перемотать синхронное воспроизведение исходного и обработанного предпросмотра или задать его скорость.</translation>
    </message>
    <message>
        <source>Start asynchronous generation of a short processed preview for the current selection.</source>
        <translation>Запустить асинхронное создание короткого обработанного предпросмотра для текущего выделения.</translation>
    </message>
    <message>
        <source>Request cancellation of an active preview operation.</source>
        <translation>Запросить отмену выполняемого предпросмотра.</translation>
    </message>
    <message>
        <source>Choose a new local MP4 destination for the processed video and its JSON parameters file.</source>
        <translation>Выбрать новый локальный файл MP4 для обработанного видео и его файла параметров JSON.</translation>
    </message>
    <message>
        <source>Start asynchronous export of the selected fragment with the current processing parameters.</source>
        <translation>Запустить асинхронный экспорт выбранного фрагмента с текущими параметрами обработки.</translation>
    </message>
    <message>
        <source>Request cancellation of an active processed video export.</source>
        <translation>Запросить отмену выполняемого экспорта обработанного видео.</translation>
    </message>
    <message>
        <source>Request cancellation of an active source analysis operation.</source>
        <translation>Запросить отмену выполняемого анализа источника.</translation>
    </message>
    <message>
        <source>Read visible sections, dialogs and viewport settings.</source>
        <translation>Прочитать видимые разделы, диалоги и настройки области просмотра.</translation>
    </message>
    <message>
        <source>Control the interface through named actions: select_source, select_page, select_section, select_view, open_dialog, close_dialog, accept_dialog, set_dialog_section, scroll_dialog, reset_view, set_view, set_export_format, set_map_colors, set_dialog_parameters, set_region_editing. select_source accepts source=file or camera. Use open_dialog/close_dialog with dialog=camera_connection for camera controls. Legacy select_page maps analysis to file and camera to camera with its dialog. Pass action and its parameters inside request.</source>
        <translation>Управлять интерфейсом с помощью именованных действий: select_source, select_page, select_section, select_view, open_dialog, close_dialog, accept_dialog, set_dialog_section, scroll_dialog, reset_view, set_view, set_export_format, set_map_colors, set_dialog_parameters, set_region_editing. select_source принимает source=file или camera. Для управления камерой используйте open_dialog/close_dialog с dialog=camera_connection. Устаревшее select_page сопоставляет analysis с file, а camera с camera и её диалогом. Передавайте action и его параметры внутри request.</translation>
    </message>
    <message>
        <source>Control spectral analysis: start, cancel, select_candidate, set_band, apply_band, select_point, set_phase_reference, set_phase_axis, calculate_phase, cancel_phase, export. Indices are zero-based; export formats match the application.</source>
        <translation>Управлять спектральным анализом: start, cancel, select_candidate, set_band, apply_band, select_point, set_phase_reference, set_phase_axis, calculate_phase, cancel_phase, export. Индексы отсчитываются от нуля; форматы экспорта совпадают с форматами приложения.</translation>
    </message>
    <message>
        <source>Capture the visible application window, including QML dialogs, as PNG. Optional absolute path must not exist. Returns an image and UI/version metadata. Native file dialogs are excluded.</source>
        <translation>Снять видимое окно приложения вместе с диалогами QML в формате PNG. Необязательный абсолютный путь не должен существовать. Возвращает изображение и метаданные интерфейса и версии. Системные диалоги выбора файлов не включаются.</translation>
    </message>
</context>
</TS>
