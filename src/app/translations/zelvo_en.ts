<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru">
<context>
    <name>TConversionRun</name>
    <message>
        <source>Статус: Завершено (ошибок: %1)</source>
        <translation>Status: Done (errors: %1)</translation>
    </message>
    <message>
        <source>Статус: Конвертирование...</source>
        <translation>Status: Converting...</translation>
    </message>
    <message>
        <source>Статус: Остановлено</source>
        <translation>Status: Stopped</translation>
    </message>
    <message>
        <source>Статус: Завершено</source>
        <translation>Status: Done</translation>
    </message>
    <message>
        <source>Формат не хранит:</source>
        <translation>Not kept by the format:</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Zelvo Audio Converter 1.1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файлы</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Инструменты</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Продолжительность</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Тип</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Конвертировать</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Очистить список</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>Открыть папку с файлом</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>Свойства файла</source>
        <translation>File properties</translation>
    </message>
    <message>
        <source>Открыть в системе</source>
        <translation>Open with system</translation>
    </message>
    <message>
        <source>Преобразованные файлы</source>
        <translation>Converted files</translation>
    </message>
    <message>
        <source>Папка для сохранения:</source>
        <translation>Save to folder:</translation>
    </message>
    <message>
        <source>Сохранять в папку с исходными аудиофайлами</source>
        <translation>Save to the folder of the source files</translation>
    </message>
    <message>
        <source>Имя конечного файла:</source>
        <translation>Target file name:</translation>
    </message>
    <message>
        <source>Исходное имя</source>
        <translation>Original name</translation>
    </message>
    <message>
        <source>Свой выбор</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>Исполнитель - Название</source>
        <translation>Artist - Title</translation>
    </message>
    <message>
        <source>[Номер] Исполнитель - Название</source>
        <translation>[Number] Artist - Title</translation>
    </message>
    <message>
        <source>Открыть папку с файлами по окончании</source>
        <translation>Open the folder when done</translation>
    </message>
    <message>
        <source>Конечный формат</source>
        <translation>Target format</translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Битрейт:</source>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>Каналы:</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>MP3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WMA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OGG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FLAC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>32</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>40</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>56</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>64</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>80</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>96</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>112</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>128</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>160</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>192</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>224</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>256</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>320</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mono</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Joint Stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>%p%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить файлы...</source>
        <translation>Add files...</translation>
    </message>
    <message>
        <source>Ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить папку...</source>
        <translation>Add folder...</translation>
    </message>
    <message>
        <source>Shift+Ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавлять файлы из подпапок</source>
        <translation>Add files from subfolders</translation>
    </message>
    <message>
        <source>Удалить из списка</source>
        <translation>Remove from list</translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить с диска</source>
        <translation>Delete from disk</translation>
    </message>
    <message>
        <source>Shift+Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прослушать</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свойства файла...</source>
        <translation>File properties...</translation>
    </message>
    <message>
        <source>Добавить пункт в меню проводника Windows</source>
        <translation>Add entry to the file manager menu</translation>
    </message>
    <message>
        <source>Удалить пункт из меню проводника Windows</source>
        <translation>Remove entry from the file manager menu</translation>
    </message>
    <message>
        <source>Конвертировать несколько файлов одновременно</source>
        <translation>Convert several files at once</translation>
    </message>
    <message>
        <source>Проверить обновления</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Сайт разработчика</source>
        <translation>Developer website</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>F1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zelvo::TForm1</name>
    <message>
        <source>Выбор файлов для конвертирования</source>
        <translation>Choose files to convert</translation>
    </message>
    <message>
        <source>Поддерживаемые форматы</source>
        <translation>Supported formats</translation>
    </message>
    <message>
        <source>Выбор папки</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Выберите папку для сохранения</source>
        <translation>Choose the folder to save to</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить файл?</source>
        <translation>Do you really want to delete the file?</translation>
    </message>
    <message>
        <source>Файлы: %1</source>
        <translation>Files: %1</translation>
    </message>
    <message>
        <source>Имя: </source>
        <translation>Name: </translation>
    </message>
    <message>
        <source>Папка: </source>
        <translation>Folder: </translation>
    </message>
    <message>
        <source>Размер: %1 байт</source>
        <translation>Size: %1 bytes</translation>
    </message>
    <message>
        <source>Изменён: </source>
        <translation>Modified: </translation>
    </message>
    <message>
        <source>Продолжительность: </source>
        <translation>Duration: </translation>
    </message>
    <message>
        <source>Битрейт: %1 kbps</source>
        <translation>Bitrate: %1 kbps</translation>
    </message>
    <message>
        <source>Файл не найден.</source>
        <translation>File not found.</translation>
    </message>
    <message>
        <source>Свойства файла</source>
        <translation>File properties</translation>
    </message>
    <message>
        <source>Zelvo Audio Converter 1.1

Разработчик: команда Zelvo Audio
Почта: support@zelvo-audio.example

https://zelvo-audio.example/

© Zelvo Audio, 2026</source>
        <translation>Zelvo Audio Converter 1.1

Developer: the Zelvo Audio team
E-mail: support@zelvo-audio.example

https://zelvo-audio.example/

© Zelvo Audio, 2026</translation>
    </message>
    <message>
        <source>Конвертировать в Zelvo Audio Converter...</source>
        <translation>Convert with Zelvo Audio Converter...</translation>
    </message>
</context>
</TS>
