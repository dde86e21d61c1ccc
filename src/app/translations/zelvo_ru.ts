<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru">
<context>
    <name>TConversionRun</name>
    <message>
        <source>Статус: Завершено (ошибок: %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Статус: Конвертирование...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Статус: Остановлено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Статус: Завершено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Формат не хранит:</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Инструменты</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Продолжительность</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Название</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Конвертировать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Очистить список</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть папку с файлом</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свойства файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть в системе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Преобразованные файлы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка для сохранения:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранять в папку с исходными аудиофайлами</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя конечного файла:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Исходное имя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свой выбор</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Исполнитель - Название</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[Номер] Исполнитель - Название</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть папку с файлами по окончании</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Конечный формат</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Битрейт:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Каналы:</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%p%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить файлы...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить папку...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+Ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавлять файлы из подпапок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить из списка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить с диска</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прослушать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свойства файла...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить пункт в меню проводника Windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить пункт из меню проводника Windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Конвертировать несколько файлов одновременно</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Проверить обновления</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сайт разработчика</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>О программе</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поддерживаемые форматы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выбор папки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Статус</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выберите папку для сохранения</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить файл?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файлы: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Размер: %1 байт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Изменён: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Продолжительность: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Битрейт: %1 kbps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл не найден.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свойства файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelvo Audio Converter 1.1

Разработчик: команда Zelvo Audio
Почта: support@zelvo-audio.example

https://zelvo-audio.example/

© Zelvo Audio, 2026</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Конвертировать в Zelvo Audio Converter...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
